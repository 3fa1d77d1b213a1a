// Uploaded files turned into deck content with the real converters (soffice, pdftoppm), fixtures
// made at test time, stub converters for a converter that hangs or makes nothing, and a PATH
// without the converters for their install hints.
#include <png.h>
#include <zlib.h>

#include <cstring>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "cast/convert.hpp"
#include "cast_test_support.hpp"
#include "test_paths.hpp"

namespace veknative::cast {
namespace {

using vektest::TempDir;

std::string png_of(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = 128;
      p[3] = 255;
    }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// A PNG whose header claims 30000 x 30000 pixels (3.4 GiB decoded) with almost no data.
std::string png_bomb() {
  std::string small = png_of(1, 1);
  // IHDR's width and height sit at bytes 16..23; the CRC after them must match.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) small[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  put32(16, 30000);
  put32(20, 30000);
  std::uint32_t crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(small.data() + 12), 17));
  put32(29, crc);
  return small;
}

struct ConvertTest : ::testing::Test {
  TempDir tmp{"vek-convert"};
  fs::path work = tmp.path / "work";
  ConvertOptions options;
  ConvertTest() {
    fs::create_directories(work);
    options.temp_dir = work;
  }
  void TearDown() override { EXPECT_TRUE(fs::is_empty(work)) << "a work folder was left"; }
  std::string file_bytes(const fs::path& p) { return vektest::read_text(p); }

  // A text document in each of docx and odt and a one-slide pptx, each the few parts its format
  // asks for, written as zip files (a heading "Report" and two paragraphs; the slide's title).
  fs::path office_fixture(const std::string& ext) {
    fs::path dir = tmp.path / "fixtures";
    if (!fs::exists(dir / "talk.odt")) {
      fs::create_directories(dir);
      base::ProcessSpec spec;
      spec.program = vektest::system_python();
      spec.args = {"-c", kOfficeFixtures, dir.string()};
      auto out = base::run_process(spec, std::chrono::minutes(1));
      EXPECT_TRUE(out.ok());
      if (out.ok()) {
        EXPECT_EQ(base::exit_code_of(out->status), 0) << out->err;
      }
    }
    return dir / ("talk." + ext);
  }
  static constexpr const char* kOfficeFixtures = R"(import os, sys, zipfile
os.chdir(sys.argv[1])
def write(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in members:
            z.writestr(zipfile.ZipInfo(name) if name == "mimetype" else name, text)
ns = 'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
write("talk.odt", [
    ("mimetype", "application/vnd.oasis.opendocument.text"),
    ("META-INF/manifest.xml", '<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2"><manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>'),
    ("content.xml", f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {ns} office:version="1.2"><office:body><office:text><text:h text:outline-level="1">Report</text:h><text:p>First</text:p><text:p>Second</text:p></office:text></office:body></office:document-content>'),
])
w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
write("talk.docx", [
    ("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>'),
    ("_rels/.rels", '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>'),
    ("word/document.xml", f'<?xml version="1.0" encoding="UTF-8"?><w:document {w}><w:body><w:p><w:r><w:t>Report</w:t></w:r></w:p><w:p><w:r><w:t>First</w:t></w:r></w:p><w:p><w:r><w:t>Second</w:t></w:r></w:p></w:body></w:document>'),
])
p = 'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
rel = lambda *rs: '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' + "".join(f'<Relationship Id="{i}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/{t}" Target="{g}"/>' for i, t, g in rs) + '</Relationships>'
ct = "application/vnd.openxmlformats-officedocument.presentationml."
write("talk.pptx", [
    ("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
     f'<Override PartName="/ppt/presentation.xml" ContentType="{ct}presentation.main+xml"/><Override PartName="/ppt/slides/slide1.xml" ContentType="{ct}slide+xml"/><Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="{ct}slideMaster+xml"/><Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="{ct}slideLayout+xml"/></Types>'),
    ("_rels/.rels", rel(("r1", "officeDocument", "ppt/presentation.xml"))),
    ("ppt/presentation.xml", f'<?xml version="1.0" encoding="UTF-8"?><p:presentation {p}><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="r1"/></p:sldMasterIdLst><p:sldIdLst><p:sldId id="256" r:id="r2"/></p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>'),
    ("ppt/_rels/presentation.xml.rels", rel(("r1", "slideMaster", "slideMasters/slideMaster1.xml"), ("r2", "slide", "slides/slide1.xml"))),
    ("ppt/slideMasters/slideMaster1.xml", f'<?xml version="1.0" encoding="UTF-8"?><p:sldMaster {p}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="r1"/></p:sldLayoutIdLst></p:sldMaster>'),
    ("ppt/slideMasters/_rels/slideMaster1.xml.rels", rel(("r1", "slideLayout", "../slideLayouts/slideLayout1.xml"))),
    ("ppt/slideLayouts/slideLayout1.xml", f'<?xml version="1.0" encoding="UTF-8"?><p:sldLayout {p}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld></p:sldLayout>'),
    ("ppt/slideLayouts/_rels/slideLayout1.xml.rels", rel(("r1", "slideMaster", "../slideMasters/slideMaster1.xml"))),
    ("ppt/slides/slide1.xml", f'<?xml version="1.0" encoding="UTF-8"?><p:sld {p}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="2" name="Title"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="914400" y="914400"/><a:ext cx="7315200" cy="1371600"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:t>Report</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>'),
    ("ppt/slides/_rels/slide1.xml.rels", rel(("r1", "slideLayout", "../slideLayouts/slideLayout1.xml"))),
])
)";
};

TEST(CastFileKinds, Table) {
  struct Row { std::string name; std::string ext; FileKind kind; std::string mime; };
  std::vector<Row> rows = {
      {"https://x/files/Report.PDF?x=1", "pdf", FileKind::Pdf, "application/pdf"},
      {"Photo.JPG", "jpg", FileKind::Image, "image/jpeg"},
      {"scan.tiff", "tiff", FileKind::Image, "image/tiff"},
      {"scan.tif", "tif", FileKind::Image, "image/tiff"},
      {"notes.txt.bak", "bak", FileKind::Unsupported, "application/octet-stream"},
      {"archive.tar.gz", "gz", FileKind::Unsupported, "application/octet-stream"},
      {"a.b/readme", "", FileKind::Unsupported, "application/octet-stream"},
      {"ends.", "", FileKind::Unsupported, "application/octet-stream"},
      {"C:\\decks\\talk.pptx", "pptx", FileKind::Office, "application/octet-stream"},
      {"clip.ts", "ts", FileKind::Video, "video/mp2t"},
      {"song.oga", "oga", FileKind::Audio, "audio/ogg"},
      {".bashrc", "bashrc", FileKind::Unsupported, "application/octet-stream"},
      {"a.ini", "ini", FileKind::Text, "application/octet-stream"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(file_extension(r.name), r.ext);
    EXPECT_EQ(cast_file_kind(r.name), r.kind);
    EXPECT_EQ(mime_for_name(r.name), r.mime);
  }
  EXPECT_TRUE(std::holds_alternative<Unsupported>(classify_upload("setup.exe")));
}

TEST(CastFileKinds, ProgramInPath) {
  TempDir dir("vek-path");
  vektest::EnvGuard env{{"PATH", dir.path.string()}};
  EXPECT_FALSE(program_in_path("tool"));
  fs::create_directories(dir.path / "tool");
  EXPECT_FALSE(program_in_path("tool"));  // a folder does not count
  vektest::write_file(dir.path / "other", "");
  EXPECT_TRUE(program_in_path("other"));
}

TEST(CastNames, TitlesMediaNamesAndPageNumbers) {
  EXPECT_EQ(title_from_file_name("report.pdf"), "report");
  EXPECT_EQ(title_from_file_name("slides.final.pptx"), "slides.final");
  EXPECT_EQ(title_from_file_name(".md"), ".md");
  EXPECT_EQ(media_file_name("My Song (live).mp3", DeckKind::Audio), "My-Song--live.mp3");
  EXPECT_EQ(media_file_name("歌曲.mp3", DeckKind::Audio), "audio.mp3");
  EXPECT_EQ(media_file_name("clip.MOV", DeckKind::Video), "clip.mov");
  EXPECT_EQ(page_number_of("/w/page-007.png"), 7u);
  EXPECT_EQ(page_number_of("/w/page-+12.png"), 12u);
  EXPECT_FALSE(page_number_of("/w/page.png").has_value());
  EXPECT_FALSE(page_number_of("/w/page-.png").has_value());
  EXPECT_FALSE(page_number_of("/w/page-1x.png").has_value());
}

TEST_F(ConvertTest, RefusalsBeforeAnythingIsWritten) {
  auto empty = convert_document("a.pdf", "", std::nullopt, options);
  EXPECT_EQ(empty.error().kind, IngestErrorKind::Corrupt);
  EXPECT_EQ(empty.error().problem, IngestProblem::EmptyFile);
  auto big = convert_document("a.png", std::string(kMaxUploadBytes + 1, 'x'), std::nullopt, options);
  EXPECT_EQ(big.error().kind, IngestErrorKind::Unsupported);
  EXPECT_EQ(big.error().problem, IngestProblem::TooLarge);
  EXPECT_EQ(big.error().number, 256u);
  auto exact = convert_document("a.exe", std::string(kMaxUploadBytes, 'x'), std::nullopt, options);
  EXPECT_EQ(exact.error().kind, IngestErrorKind::Unsupported);  // past the size check, refused by kind
  EXPECT_EQ(exact.error().problem, IngestProblem::UnsupportedType);
  auto only_query = convert_document("?x=1", "abc", std::nullopt, options);
  EXPECT_EQ(only_query.error().kind, IngestErrorKind::Unsupported);
}

TEST_F(ConvertTest, TextUploads) {
  auto csv = convert_document("data.csv", "a,b\n1,2", std::string("  "), options).value();
  EXPECT_EQ(*csv.text, "```csv\na,b\n1,2\n```");
  EXPECT_EQ(csv.title, "data");
  EXPECT_EQ(csv.kind, DeckKind::Document);
  EXPECT_EQ(*convert_document("n.md", "# Hi", std::nullopt, options)->text, "# Hi");
  EXPECT_EQ(*convert_document("n.log", "\xEF\xBB\xBFline", std::nullopt, options)->text, "line");
  EXPECT_EQ(convert_document("n.txt", "\xEF\xBB\xBF  \n", std::nullopt, options).error().problem, IngestProblem::NoText);
}

TEST_F(ConvertTest, MediaUploads) {
  auto song = convert_document("/up/My Song (live).mp3", "ID3data", std::nullopt, options).value();
  ASSERT_TRUE(song.media.has_value());
  EXPECT_EQ(song.media->file, "media/My-Song--live.mp3");
  EXPECT_EQ(song.media->mime, "audio/mpeg");
  EXPECT_EQ(song.kind, DeckKind::Audio);
  EXPECT_EQ(song.media->data, "ID3data");
  auto clip = convert_document("clip.MOV", "x", std::nullopt, options).value();
  EXPECT_EQ(clip.media->file, "media/clip.mov");
  EXPECT_EQ(clip.media->mime, "video/quicktime");
  EXPECT_EQ(clip.kind, DeckKind::Video);
}

TEST_F(ConvertTest, PicturesAreFittedAndReencoded) {
  auto wide = convert_document("wide.png", png_of(4000, 1000), std::nullopt, options).value();
  ASSERT_EQ(wide.pages.size(), 1u);
  EXPECT_EQ(wide.pages[0].width, 1920u);
  EXPECT_EQ(wide.pages[0].height, 480u);
  EXPECT_EQ(picture_size(wide.pages[0].bytes), (std::pair<std::uint32_t, std::uint32_t>(1920, 480)));
  EXPECT_EQ(wide.kind, DeckKind::Image);
  auto fits = convert_document("full.png", png_of(1920, 1080), std::nullopt, options).value();
  EXPECT_EQ(fits.pages[0].width, 1920u);
  EXPECT_EQ(fits.pages[0].height, 1080u);

  auto bomb = convert_document("bomb.png", png_bomb(), std::nullopt, options);
  ASSERT_FALSE(bomb.ok());
  EXPECT_EQ(bomb.error().kind, IngestErrorKind::Corrupt);
  EXPECT_EQ(bomb.error().problem, IngestProblem::PictureUnreadable) << bomb.error().detail;
  std::string whole = png_of(64, 64);
  auto cut = convert_document("cut.png", whole.substr(0, whole.size() / 2), std::nullopt, options);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().kind, IngestErrorKind::Corrupt);
}

TEST_F(ConvertTest, TwoHundredFiftyPagePdfGivesTwoHundredPagesInOrder) {
  fs::path pdf = tmp.path / "long.pdf";
  base::ProcessSpec spec;
  spec.program = vektest::system_python();
  spec.args = {"-c",
               "import sys\nfrom reportlab.pdfgen import canvas\nc = canvas.Canvas(sys.argv[1])\n"
               "for i in range(250):\n    c.setPageSize((1920, i + 1))\n    c.drawString(10, 0, 'page %d' % (i + 1))\n"
               "    c.showPage()\nc.save()\n",
               pdf.string()};
  auto made = base::run_process(spec, std::chrono::minutes(2));
  ASSERT_TRUE(made.ok());
  ASSERT_EQ(base::exit_code_of(made->status), 0) << made->err;
  auto up = convert_document("long.pdf", file_bytes(pdf), std::string("Long"), options).value();
  ASSERT_EQ(up.pages.size(), 200u);
  EXPECT_EQ(up.kind, DeckKind::Document);
  EXPECT_EQ(up.pages[0].title, "Long · 第 1 页");
  EXPECT_EQ(up.pages[199].title, "Long · 第 200 页");
  // Page n is n points tall and 1920 wide, so it renders n pixels tall: each page's height shows
  // which page of the document it is (pdftoppm numbers them page-001 … page-200).
  for (std::size_t i = 0; i < up.pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(up.pages[i].width, 1920u);
    ASSERT_EQ(up.pages[i].height, i + 1);
  }
  auto again = convert_document("x.pdf", "%PDF-1.4 not really", std::nullopt, options);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, IngestErrorKind::ConversionFailed);
  EXPECT_EQ(again.error().problem, IngestProblem::PdfRenderFailed) << again.error().detail;
}

TEST_F(ConvertTest, OfficeDocumentsBecomePages) {
  for (std::string ext : {"docx", "odt", "pptx"}) {
    SCOPED_TRACE(ext);
    fs::path file = office_fixture(ext);
    auto up = convert_document("talk." + ext, file_bytes(file), std::nullopt, options);
    ASSERT_TRUE(up.ok()) << up.error().detail;
    EXPECT_GE(up->pages.size(), 1u);
    EXPECT_EQ(up->pages[0].title, "talk · 第 1 页");
    EXPECT_EQ(up->pages[0].width, 1920u);
  }
}

// Stub converters on a PATH of their own.
struct StubPath {
  TempDir bin{"vek-stubs"};
  vektest::EnvGuard env;
  StubPath() { env.set("PATH", bin.path.string() + ":/usr/bin:/bin"); }
  void stub(const std::string& name, const std::string& script) {
    vektest::write_file(bin.path / name, "#!/bin/sh\n" + script, true);
  }
};

// A password-protected text document: an ODF package whose manifest declares its content encrypted
// (AES-256 with a PBKDF2 key). Without its password soffice loads nothing and makes no PDF.
TEST_F(ConvertTest, PasswordProtectedDocumentMakesNoPdf) {
  fs::path odt = tmp.path / "locked.odt";
  base::ProcessSpec spec;
  spec.program = "python3";
  spec.args = {"-c", R"(import base64, os, sys, zipfile
b64 = lambda n: base64.b64encode(os.urandom(n)).decode()
manifest = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.2" manifest:media-type="application/vnd.oasis.opendocument.text"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml" manifest:size="4000">
  <manifest:encryption-data manifest:checksum-type="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k" manifest:checksum="%s">
   <manifest:algorithm manifest:algorithm-name="http://www.w3.org/2001/04/xmlenc#aes256-cbc" manifest:initialisation-vector="%s"/>
   <manifest:start-key-generation manifest:start-key-generation-name="http://www.w3.org/2000/09/xmldsig#sha256" manifest:key-size="32"/>
   <manifest:key-derivation manifest:key-derivation-name="PBKDF2" manifest:key-size="32" manifest:iteration-count="100000" manifest:salt="%s"/>
  </manifest:encryption-data>
 </manifest:file-entry>
</manifest:manifest>""" % (b64(32), b64(16), b64(16))
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
    z.writestr("content.xml", os.urandom(2048))
    z.writestr("META-INF/manifest.xml", manifest, compress_type=zipfile.ZIP_DEFLATED)
)",
               odt.string()};
  auto made = base::run_process(spec, std::chrono::minutes(1));
  ASSERT_TRUE(made.ok());
  ASSERT_EQ(base::exit_code_of(made->status), 0) << made->err;
  auto up = convert_document("locked.odt", file_bytes(odt), std::nullopt, options);
  ASSERT_FALSE(up.ok());
  EXPECT_EQ(up.error().kind, IngestErrorKind::ConversionFailed);
  EXPECT_EQ(up.error().problem, IngestProblem::OfficeMadeNoPdf);
}  // TearDown: no work folder left

TEST_F(ConvertTest, ConverterThatNeverEndsIsKilledAtItsLimit) {
  StubPath path;
  fs::path pids = tmp.path / "pids";
  path.stub("soffice", "echo $$ > '" + pids.string() + "'\nsleep 600 &\necho $! >> '" + pids.string() + "'\nwait\n");
  options.tool_limit = std::chrono::milliseconds(800);
  auto up = convert_document("talk.docx", "PK not really", std::nullopt, options);
  ASSERT_FALSE(up.ok());
  EXPECT_EQ(up.error().kind, IngestErrorKind::ConversionFailed);
  EXPECT_EQ(up.error().problem, IngestProblem::ToolTimedOut);
  EXPECT_EQ(up.error().subject, "soffice");
  EXPECT_EQ(up.error().number, 1u);
  auto lines = vektest::read_lines(pids);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& pid : lines) {
    for (int i = 0; i < 100 && !vektest::process_gone(std::stoi(pid)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(vektest::process_gone(std::stoi(pid))) << pid;
  }
}

TEST_F(ConvertTest, ConverterThatMakesNoPdfOrFails) {
  StubPath path;
  path.stub("soffice", "exit 0\n");
  EXPECT_EQ(convert_document("locked.docx", "PK", std::nullopt, options).error().problem, IngestProblem::OfficeMadeNoPdf);
  path.stub("soffice", "exit 3\n");
  EXPECT_EQ(convert_document("bad.docx", "PK", std::nullopt, options).error().problem, IngestProblem::OfficeFailed);
}

TEST_F(ConvertTest, MissingConvertersGiveTheirInstallHints) {
  StubPath path;
  path.env.set("PATH", path.bin.path.string());
  auto pdf = convert_document("a.pdf", "%PDF", std::nullopt, options);
  EXPECT_EQ(pdf.error().kind, IngestErrorKind::NeedsConverter);
  EXPECT_EQ(pdf.error().problem, IngestProblem::MissingConverter);
  EXPECT_EQ(pdf.error().subject, "pdftoppm");
  auto office = convert_document("a.docx", "PK", std::nullopt, options);
  EXPECT_EQ(office.error().subject, "soffice");
  // soffice present, pdftoppm missing: converted first, then refused; the work folder goes.
  path.stub("soffice", "for a; do last=$a; done\nname=${last##*/}\n: > \"${last%/*}/${name%.*}.pdf\"\n");
  auto later = convert_document("a.docx", "PK", std::nullopt, options);
  EXPECT_EQ(later.error().subject, "pdftoppm");
  EXPECT_EQ(later.error().kind, IngestErrorKind::NeedsConverter);
}

}  // namespace
}  // namespace veknative::cast
