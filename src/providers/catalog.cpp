#include "providers/catalog.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/http_status.hpp"
#include "base/strict_json.hpp"
#include "net/http_client.hpp"

namespace veknative::providers {

namespace fs = std::filesystem;

namespace {

using json = nlohmann::json;

// A byte iterator that counts how far the JSON reader has read, so a fault found in a callback
// can name its line and column.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  CountingIterator() = default;
  CountingIterator(const char* p, std::size_t* read) : p_(p), read_(read) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    if (read_) ++*read_;
    return *this;
  }
  CountingIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.p_ == b.p_; }
  friend bool operator!=(const CountingIterator& a, const CountingIterator& b) { return a.p_ != b.p_; }

 private:
  const char* p_ = nullptr;
  std::size_t* read_ = nullptr;
};

constexpr std::size_t kMaxDepth = 128;

// What the reader is inside of.
enum class Frame { Catalog, Provider, ModelMap, Model, Modalities, Limit, StringList, Skip };

struct Level {
  Frame frame;
  std::string key;                           // the member being read (records), or the record's key (maps)
  bool skip_value = false;                   // the member's key is not a field: its value is read and dropped
  std::set<std::string> seen;                // fields met so far
  std::vector<std::string>* list = nullptr;  // StringList: where the strings go
  int skip_depth = 0;
};

class CatalogReader : public nlohmann::json_sax<json> {
 public:
  CatalogReader(std::string_view text, const std::size_t* read) : text_(text), read_(read) {}

  PublicCatalog catalog;
  std::string fault;

  bool null() override { return scalar(Found{"null"}); }
  bool boolean(bool v) override { return scalar(Found{v ? "boolean `true`" : "boolean `false`", v}); }
  bool number_integer(number_integer_t v) override {
    Found f{fmt::format("integer `{}`", v)};
    if (v >= 0) f.unsigned_value = static_cast<std::uint64_t>(v);
    return number(f);
  }
  bool number_unsigned(number_unsigned_t v) override {
    Found f{fmt::format("integer `{}`", v)};
    f.unsigned_value = v;
    return number(f);
  }
  bool number_float(number_float_t, const string_t& s) override {
    return number(Found{fmt::format("floating point `{}`", s)});
  }
  bool string(string_t& v) override {
    // Shown escaped, so that a fault text stays on one line whatever the string holds.
    Found f{fmt::format("string {}", json(v).dump(-1, ' ', false, json::error_handler_t::replace))};
    f.text = &v;
    return scalar(f);
  }
  bool binary(binary_t&) override { return fail("invalid type: byte array"); }

  bool start_object(std::size_t) override {
    if (!deeper()) return false;
    if (stack_.empty()) {
      stack_.push_back({Frame::Catalog});
      return true;
    }
    Level& top = stack_.back();
    if (top.frame == Frame::Skip || top.skip_value) return push_skip();
    switch (top.frame) {
      case Frame::Catalog: return push_record(Frame::Provider, top.key);
      case Frame::ModelMap: return push_record(Frame::Model, top.key);
      case Frame::Provider:
        if (top.key == "models") return push_record(Frame::ModelMap, top.key);
        return wrong("map");
      case Frame::Model:
        if (top.key == "modalities") return push_record(Frame::Modalities, top.key);
        if (top.key == "limit") return push_record(Frame::Limit, top.key);
        return wrong("map");
      default: return wrong("map");
    }
  }

  bool key(string_t& k) override {
    Level& top = stack_.back();
    if (top.frame == Frame::Skip) return true;
    top.key = k;
    if (top.frame == Frame::Catalog || top.frame == Frame::ModelMap) return true;  // a record's key
    top.skip_value = !is_field(top.frame, k);
    if (top.skip_value) return true;
    if (!top.seen.insert(k).second) return fail(fmt::format("duplicate field `{}`", k));
    return true;
  }

  bool end_object() override { return close(); }

  bool start_array(std::size_t) override {
    if (!deeper()) return false;
    if (stack_.empty()) return fail("invalid type: sequence, expected a map");
    Level& top = stack_.back();
    if (top.frame == Frame::Skip || top.skip_value) return push_skip();
    std::vector<std::string>* list = nullptr;
    if (top.frame == Frame::Provider && top.key == "env") list = &provider_.env;
    if (top.frame == Frame::Modalities && top.key == "input") list = &modalities_.input;
    if (top.frame == Frame::Modalities && top.key == "output") list = &modalities_.output;
    if (!list) return wrong("sequence");
    list->clear();
    Level level{Frame::StringList};
    level.list = list;
    stack_.push_back(std::move(level));
    return true;
  }

  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // The library's own wording, with the line and column it begins with moved to the end, where
    // every other fault of the reader places them.
    const base::JsonReaderMessage parts = base::split_json_reader_message(e.what());
    std::string what(parts.text);
    if (!parts.where.empty()) {
      std::string where(parts.where);
      if (auto comma = where.find(", column "); comma != std::string::npos) where.replace(comma, 9, " column ");
      what = fmt::format("{} at {}", parts.what, where);
    }
    fault = what;
    return false;
  }

 private:
  struct Found {
    std::string shown;
    std::optional<bool> boolean;
    std::optional<std::uint64_t> unsigned_value;
    const std::string* text = nullptr;
    bool is_null() const { return shown == "null"; }
  };

  static bool is_field(Frame f, const std::string& k) {
    static const std::set<std::string> provider{"id", "name", "api", "npm", "env", "models"};
    static const std::set<std::string> model{"id",        "name",       "description", "attachment", "reasoning",
                                             "tool_call", "modalities", "limit",       "status"};
    static const std::set<std::string> modalities{"input", "output"};
    static const std::set<std::string> limit{"context", "output", "input"};
    switch (f) {
      case Frame::Provider: return provider.count(k) != 0;
      case Frame::Model: return model.count(k) != 0;
      case Frame::Modalities: return modalities.count(k) != 0;
      case Frame::Limit: return limit.count(k) != 0;
      default: return false;
    }
  }

  // What a field of the record being read expects, for the fault text.
  std::string expected_here() const {
    const Level& top = stack_.back();
    switch (top.frame) {
      case Frame::Catalog: return "struct CatalogProvider";
      case Frame::ModelMap: return "struct CatalogModel";
      case Frame::StringList: return "a string";
      case Frame::Provider:
        if (top.key == "env") return "a sequence";
        if (top.key == "models") return "a map";
        return "a string";
      case Frame::Model:
        if (top.key == "attachment" || top.key == "reasoning" || top.key == "tool_call") return "a boolean";
        if (top.key == "modalities") return "struct CatalogModalities";
        if (top.key == "limit") return "struct CatalogLimit";
        return "a string";
      case Frame::Modalities: return "a sequence";
      case Frame::Limit: return "u64";
      case Frame::Skip: return "any value";
    }
    return "a value";
  }

  // A number ends in a digit, and the reader has read one byte past it to find that end (unless the
  // text ends there): the fault's place is that digit, not the byte after it, which may begin the
  // next line.
  bool number(const Found& v) {
    number_ = true;
    const bool ok = scalar(v);
    number_ = false;
    return ok;
  }

  bool wrong(const std::string& found) {
    return fail(fmt::format("invalid type: {}, expected {}", found, expected_here()));
  }

  bool fail(std::string what) {
    if (fault.empty()) fault = fmt::format("{} at {}", what, position());
    return false;
  }

  // Line and column of the last byte read.
  std::string position() const {
    std::size_t upto = std::min(*read_, text_.size());
    if (number_ && upto > 0 && (text_[upto - 1] < '0' || text_[upto - 1] > '9')) --upto;
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < upto; ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    return fmt::format("line {} column {}", line, column);
  }

  bool deeper() {
    if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
    return true;
  }

  bool push_skip() {
    stack_.push_back({Frame::Skip});
    return true;
  }

  bool push_record(Frame f, const std::string&) {
    if (f == Frame::Provider) provider_ = {};
    if (f == Frame::Model) model_ = {};
    if (f == Frame::Modalities) modalities_ = {};
    if (f == Frame::Limit) limit_ = {};
    if (f == Frame::ModelMap) provider_.models.clear();
    stack_.push_back({f});
    return true;
  }

  bool close() {
    --depth_;
    Level done = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty()) return true;  // the catalogue itself
    Level& parent = stack_.back();
    const bool was_skipped = parent.skip_value || parent.frame == Frame::Skip;
    parent.skip_value = false;
    if (was_skipped) return true;
    switch (done.frame) {
      case Frame::Provider: catalog[parent.key] = std::move(provider_); break;
      case Frame::Model: provider_.models[parent.key] = std::move(model_); break;
      case Frame::Modalities: model_.modalities = std::move(modalities_); break;
      case Frame::Limit: model_.limit = limit_; break;
      default: break;
    }
    return true;
  }

  bool scalar(const Found& v) {
    if (stack_.empty()) return fail(fmt::format("invalid type: {}, expected a map", v.shown));
    Level& top = stack_.back();
    if (top.frame == Frame::Skip) return true;
    if (top.skip_value) {
      top.skip_value = false;
      return true;
    }
    const auto text_field = [&](std::optional<std::string>& out) {
      if (v.is_null()) return out.reset(), true;
      if (!v.text) return wrong(v.shown);
      out = *v.text;
      return true;
    };
    const auto bool_field = [&](bool& out) {
      if (!v.boolean) return wrong(v.shown);
      out = *v.boolean;
      return true;
    };
    const auto limit_field = [&](std::optional<std::uint64_t>& out) {
      if (v.is_null()) return out.reset(), true;
      if (!v.unsigned_value) return wrong(v.shown);
      out = *v.unsigned_value;
      return true;
    };
    switch (top.frame) {
      case Frame::Catalog:
      case Frame::ModelMap: return wrong(v.shown);
      case Frame::StringList:
        if (!v.text) return wrong(v.shown);
        top.list->push_back(*v.text);
        return true;
      case Frame::Provider:
        if (top.key == "id") return text_field(provider_.id);
        if (top.key == "name") return text_field(provider_.name);
        if (top.key == "api") return text_field(provider_.api);
        if (top.key == "npm") return text_field(provider_.npm);
        return wrong(v.shown);  // env and models: null or a scalar is a fault
      case Frame::Model:
        if (top.key == "id") return text_field(model_.id);
        if (top.key == "name") return text_field(model_.name);
        if (top.key == "description") return text_field(model_.description);
        if (top.key == "status") return text_field(model_.status);
        if (top.key == "attachment") return bool_field(model_.attachment);
        if (top.key == "reasoning") return bool_field(model_.reasoning);
        if (top.key == "tool_call") return bool_field(model_.tool_call);
        if (top.key == "modalities" && v.is_null()) return model_.modalities.reset(), true;
        if (top.key == "limit" && v.is_null()) return model_.limit.reset(), true;
        return wrong(v.shown);
      case Frame::Modalities: return wrong(v.shown);
      case Frame::Limit:
        if (top.key == "context") return limit_field(limit_.context);
        if (top.key == "output") return limit_field(limit_.output);
        return limit_field(limit_.input);
      case Frame::Skip: return true;
    }
    return true;
  }

  std::string_view text_;
  const std::size_t* read_;
  std::vector<Level> stack_;
  std::size_t depth_ = 0;
  bool number_ = false;  // the value being read is a number
  // The records being read (records of one kind never nest in each other).
  CatalogProvider provider_;
  CatalogModel model_;
  CatalogModalities modalities_;
  CatalogLimit limit_;
};

std::optional<std::string> read_whole_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

constexpr const char* kUserAgent = "veknative/0.2.51";

}  // namespace

Result<PublicCatalog, std::string> parse_public_catalog(std::string_view bytes) {
  std::size_t read = 0;
  CatalogReader reader(bytes, &read);
  CountingIterator first(bytes.data(), &read), last(bytes.data() + bytes.size(), nullptr);
  const bool ok = json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json, true);
  if (!ok || !reader.fault.empty()) return err(reader.fault.empty() ? std::string("invalid catalogue") : reader.fault);
  return std::move(reader.catalog);
}

std::optional<fs::path> models_dev_cache_path() {
  fs::path base;
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x && fs::path(x).is_absolute()) {
    base = x;
  } else if (const char* home = std::getenv("HOME")) {
    base = fs::path(home) / ".cache";
  } else {
    return std::nullopt;
  }
  return base / "veknative" / "models-dev.json";
}

std::optional<CatalogLoad> load_models_dev_cache() {
  const auto path = models_dev_cache_path();
  if (!path) return std::nullopt;
  const auto bytes = read_whole_file(*path);
  if (!bytes) return std::nullopt;
  auto catalog = parse_public_catalog(*bytes);
  if (!catalog) return std::nullopt;
  return CatalogLoad{std::move(catalog).value(), true};
}

void save_models_dev_cache(std::string_view bytes) {
  const auto path = models_dev_cache_path();
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

CatalogSource public_catalog_source() { return {"https://models.dev/api.json", "models.dev", std::nullopt}; }

Result<CatalogLoad, std::string> fetch_public_catalog(const CatalogSource& source) {
  if (auto cached = load_models_dev_cache()) return std::move(*cached);
  const auto failed = [&](std::string text) -> Result<CatalogLoad, std::string> {
    if (auto cached = load_models_dev_cache()) return std::move(*cached);
    return err(std::move(text));
  };
  net::HttpClientOptions options;
  options.user_agent = kUserAgent;
  options.ca_file = source.ca_file;
  const net::HttpClient client(options);
  net::HttpCall call;
  call.total_timeout = std::chrono::seconds(45);
  call.connect_timeout = std::chrono::seconds(45);
  net::HttpRequest request;
  request.url = source.url;
  auto response = client.send(request, call);
  if (!response) {
    if (response.error().kind == net::HttpError::Kind::Setup) return failed("HTTP client: " + response.error().text);
    if (response.error().got_status)
      return failed(fmt::format("{} body: {}", source.display_name, response.error().text));
    return failed(fmt::format("{} request failed: {}", source.display_name, response.error().text));
  }
  if (response->status < 200 || response->status > 299) {
    return failed(fmt::format("{} returned HTTP {}", source.display_name, base::http_status_text(response->status)));
  }
  auto catalog = parse_public_catalog(response->body);
  if (!catalog) return failed(fmt::format("{} catalog is not valid JSON: {}", source.display_name, catalog.error()));
  save_models_dev_cache(response->body);
  return CatalogLoad{std::move(catalog).value(), false};
}

}  // namespace veknative::providers
