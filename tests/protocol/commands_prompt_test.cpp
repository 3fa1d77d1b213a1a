// Prompts with uploads and images, the prompt queue and stored attachments.
#include <atomic>

#include <gtest/gtest.h>

#include "protocol/command_fixture.hpp"
#include "protocol/helpers.hpp"

namespace veknative::protocol::testing {
namespace {

using nlohmann::json;
using fakes::FakeHost;
using fakes::HttpReply;
using fakes::RpcReply;

TEST(PromptCommands, PromptRequestBytesAndEvents) {
  FakeHost host;
  CommandRun c(host);
  struct Case {
    cmd::SendPrompt command;
    std::string args;
  };
  std::vector<Case> cases{
      {{"s1", "", {{"image/png", "AAEC", std::nullopt, std::nullopt}}, {}, std::string("r1"), false},
       R"({"request":{"content":[{"text":"","type":"text"},{"data":"AAEC","mediaType":"image/png","type":"image"}],"mode":"queue","requestId":"r1","sessionId":"s1"}})"},
      {{"s1", "go", {{"image/jpeg", "/w==", std::string("a.jpg"), std::string("cap")}}, {}, std::string("r2"), true},
       R"({"request":{"content":[{"text":"go","type":"text"},{"caption":"cap","data":"/w==","mediaType":"image/jpeg","name":"a.jpg","type":"image"}],"mode":"steer","requestId":"r2","sessionId":"s1"}})"},
  };
  for (auto& k : cases) {
    const auto events = c.events_of(k.command);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], event_text(HostEvent{ev::PromptAccepted{"s1", k.command.request_id}}));
    EXPECT_EQ(c.args_of("session/prompt").back(), k.args);
  }
  EXPECT_TRUE(host.requests_to("/api/session/uploadFileBinary").empty());

  // Without a request id: a fresh UUID v4, the same one in the acceptance.
  c.events_of(cmd::SendPrompt{"s2", "hi", {}, {}, std::nullopt, false});
  auto accepted = c.all<ev::PromptAccepted>().back();
  ASSERT_TRUE(accepted.request_id);
  const std::string& id = *accepted.request_id;
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(c.args_of("session/prompt").back(),
            R"({"request":{"content":[{"text":"hi","type":"text"}],"mode":"queue","requestId":")" + id +
                R"(","sessionId":"s2"}})");
}

TEST(PromptCommands, UploadsGoFirstAndTheirPartsFollowTheText) {
  FakeHost host;
  CommandRun c(host);
  const std::string bytes("\x00\x01 raw\xFF", 7);
  auto events = c.events_of(cmd::SendPrompt{"s 1", "look",
                                            {{"image/png", "AAAA", std::nullopt, std::nullopt}},
                                            {{"my file & more.txt", bytes, std::string("first")}, {"b.bin", "x", std::nullopt}},
                                            std::string("r"), false});
  ASSERT_EQ(events.size(), 1u);
  auto uploads = host.requests_to("/api/session/uploadFileBinary");
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].method, "POST");
  EXPECT_EQ(uploads[0].target, "/api/session/uploadFileBinary?sessionId=s+1&name=my+file+%26+more.txt");
  EXPECT_EQ(uploads[0].body, bytes);
  EXPECT_EQ(uploads[0].header("Content-Type").value_or(""), "application/octet-stream");
  EXPECT_TRUE(uploads[0].header("Cookie"));
  EXPECT_TRUE(uploads[0].header("traceparent"));
  EXPECT_TRUE(uploads[0].header("x-request-id"));
  EXPECT_EQ(uploads[0].header("x-vek-client").value_or(""), "veknative");
  // The fake numbers its receipts; the parts keep the upload order, then the image.
  const json args = json::parse(c.args_of("session/prompt").back());
  const json& content = args["request"]["content"];
  ASSERT_EQ(content.size(), 4u);
  EXPECT_EQ(content[0]["type"], "text");
  EXPECT_EQ(content[1].dump().substr(0, 22), R"({"caption":"first","re)");
  EXPECT_EQ(content[2].size(), 2u);  // receiptId and type only: no caption
  EXPECT_EQ(content[2]["type"], "file");
  EXPECT_EQ(content[3]["type"], "image");
}

TEST(PromptCommands, AStreamKeepsFlowingWhileAnUploadIsInFlight) {
  FakeHost host;
  host.slow_uploads({16 * 1024, 10ms});
  CommandRun c(host);
  const std::string bytes(4 * 1024 * 1024, 'u');
  c.run.send(cmd::SendPrompt{"s1", "big", {}, {{"big.bin", bytes, std::nullopt}}, std::string("r"), false});
  ASSERT_TRUE(host.wait_until([&] { return host.uploads_started() == 1; }, 10s));
  host.send_item("workspace", {{"type", "order"}, {"workspaceIds", json::array({"during"})}});
  // The frame is handled while the fake still reads the upload's body (it records the request
  // only once the body is whole), before the prompt is sent.
  auto order = c.run.next<ev::WorkspaceOrder>(20s);
  ASSERT_TRUE(order);
  EXPECT_EQ(order->workspace_ids, std::vector<std::string>{"during"});
  EXPECT_TRUE(host.requests_to("/api/session/uploadFileBinary").empty());
  EXPECT_EQ(c.run.count<ev::PromptAccepted>(), 0u);
  // The prompt itself still waits for its upload, and goes out once.
  ASSERT_TRUE(c.run.next<ev::PromptAccepted>(60s));
  auto uploads = host.requests_to("/api/session/uploadFileBinary");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].body.size(), bytes.size());
  EXPECT_EQ(c.args_of("session/prompt").size(), 1u);
}

TEST(PromptCommands, UploadFailuresEndThePromptWithOneError) {
  struct Case {
    HttpReply reply;
    std::string code, message;
  };
  const std::vector<Case> cases{
      {{500, {}, "boom"}, "upload failed", "HTTP 500 Internal Server Error"},
      {{200, {}, "not json"}, "decode upload response", ""},
      {{200, {}, R"({"ok":true,"value":{"receiptId":5}})"}, "", "upload response carried no receiptId"},
      {{200, {}, R"({"ok":false,"error":{}})"}, "gateway/internal", "upload rejected"},
      {{200, {}, R"({"error":{"code":"upload/too-big","message":"no"}})"}, "upload/too-big", "no"},
      {{200, {}, R"({"ok":"yes"})"}, "", "upload response was neither ok nor error"},
  };
  for (const auto& k : cases) {
    FakeHost host;
    std::atomic<int> n{0};
    // Three files: the second is refused, the third is never sent.
    host.on_http("/api/session/uploadFileBinary", [&](const fakes::RecordedRequest&) {
      if (++n == 2) return k.reply;
      return HttpReply{200, {}, R"({"ok":true,"value":{"receiptId":"r"}})"};
    });
    CommandRun c(host);
    auto events = c.events_of(cmd::SendPrompt{"s", "t", {}, {{"a", "1", {}}, {"b", "2", {}}, {"c", "3", {}}}, {}, false});
    ASSERT_EQ(events.size(), 1u) << k.reply.body;
    auto error = c.all<ev::Error>().at(0);
    EXPECT_EQ(error.context, "POST /api/session/uploadFileBinary");
    EXPECT_FALSE(error.request_id.empty());  // the id the client gave the prompt
    EXPECT_EQ(error.code, k.code) << k.reply.body;
    if (!k.message.empty()) {
      EXPECT_EQ(error.message, k.message);
    }
    EXPECT_EQ(host.requests_to("/api/session/uploadFileBinary").size(), 2u);
    EXPECT_TRUE(host.requests_to("/api/session/prompt").empty());
  }
}

TEST(PromptCommands, WriterHeldRetriesOnceAfterAReclaim) {
  struct Case {
    std::vector<RpcReply> replies;
    std::size_t reclaimed;
    bool reclaim_throws;
    std::size_t calls;
    std::string event;
  };
  const std::vector<Case> cases{
      {{RpcReply::error("session/writer-held", "held"), RpcReply::ok({})}, 1, false, 2, "PromptAccepted"},
      {{RpcReply::error("session/writer-held", "held")}, 0, false, 1, "Error:session/writer-held"},
      {{RpcReply::error("session/writer-held", "held")}, 3, true, 1, "Error:session/writer-held"},
      {{RpcReply::error("session/writer-held", "held"), RpcReply::error("session/writer-held", "again")}, 2, false, 2,
       "Error:session/writer-held:again"},
      {{RpcReply::error("session/writer-helde", "x")}, 1, false, 1, "Error:session/writer-helde"},
  };
  for (const auto& k : cases) {
    FakeHost host;
    for (const auto& r : k.replies) host.queue_rpc("session/prompt", r);
    std::atomic<int> reclaims{0};
    HostClientOptions options;
    options.reclaim_stale_hosts = [&]() -> std::size_t {
      ++reclaims;
      if (k.reclaim_throws) throw std::runtime_error("reclaim failed");
      return k.reclaimed;
    };
    CommandRun c(host, std::move(options));
    auto events = c.events_of(cmd::SendPrompt{"s", "t", {}, {}, std::string("rid"), false});
    ASSERT_EQ(events.size(), 1u);
    auto args = c.args_of("session/prompt");
    ASSERT_EQ(args.size(), k.calls);
    if (args.size() == 2) {
      EXPECT_EQ(args[0], args[1]);
    }
    if (k.event == "PromptAccepted") {
      EXPECT_EQ(c.all<ev::PromptAccepted>().size(), 1u);
    } else {
      auto e = c.all<ev::Error>().at(0);
      EXPECT_EQ(e.context, "session/prompt");
      EXPECT_EQ(e.request_id, "rid");  // the refusal names the prompt it refuses
      EXPECT_EQ("Error:" + e.code + (k.event.size() > 26 ? ":" + e.message : ""), k.event);
    }
    EXPECT_EQ(reclaims.load(), k.event == "Error:session/writer-helde" ? 0 : 1);
  }
}

TEST(PromptCommands, QueueAndAttachmentBytesAndEvents) {
  FakeHost host;
  host.queue_rpc("session/attachment", RpcReply::ok({{"attachment", {{"mediaType", "image/gif"}}}, {"data", "R0lG"}}));
  host.queue_rpc("session/attachment", RpcReply::ok({{"data", "AAEC"}}));
  host.queue_rpc("session/attachment", RpcReply::ok({{"attachment", {{"mediaType", 3}}}, {"data", "AA=="}}));
  host.queue_rpc("session/attachment", RpcReply::ok({{"data", "A==="}}));
  host.queue_rpc("session/attachment", RpcReply::ok(json::array()));
  host.queue_rpc("session/updateQueue", RpcReply::error("queue/missing", "gone"));
  CommandRun c(host);

  using K = QueueItemAction::Kind;
  struct QueueCase {
    QueueItemAction action;
    std::string args;
  };
  const std::vector<QueueCase> queue{
      {{K::Edit, std::nullopt, "new"}, R"({"request":{"action":{"content":[{"text":"new","type":"text"}],"kind":"edit"},"itemId":"i","sessionId":"s"}})"},
      {{K::Remove, std::nullopt, ""}, R"({"request":{"action":{"kind":"remove"},"itemId":"i","sessionId":"s"}})"},
      {{K::Steer, std::nullopt, ""}, R"({"request":{"action":{"kind":"steer"},"itemId":"i","sessionId":"s"}})"},
      {{K::Move, std::string("j"), ""}, R"({"request":{"action":{"before":"j","kind":"move"},"itemId":"i","sessionId":"s"}})"},
      {{K::Move, std::nullopt, ""}, R"({"request":{"action":{"before":null,"kind":"move"},"itemId":"i","sessionId":"s"}})"},
  };
  for (std::size_t i = 0; i < queue.size(); ++i) {
    auto events = c.events_of(cmd::UpdateQueue{"s", "i", queue[i].action});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], i == 0 ? event_text(HostEvent{ev::Error{"session/updateQueue", "queue/missing", "gone"}})
                                : event_text(HostEvent{ev::QueueUpdated{"s", "i"}}));
    EXPECT_EQ(c.args_of("session/updateQueue").back(), queue[i].args);
  }
  // The failure names the item whose change it was.
  const auto failed = c.all<ev::Error>();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].request_id, "i");

  AttachmentRef ref{"att", "image/png", 12, 640.9, -2.7, std::string("n.png"), std::string("caption")};
  struct AttachmentCase {
    std::string event;
  };
  const std::vector<HostEvent> expected{
      ev::AttachmentLoaded{"att", "image/gif", std::string("GIF")},
      ev::AttachmentLoaded{"att", "application/octet-stream", std::string("\x00\x01\x02", 3)},
      ev::AttachmentLoaded{"att", "application/octet-stream", std::string("\x00", 1)},
      ev::Error{"session/attachment", "client/base64", "decode attachment image: Invalid padding"},
      ev::AttachmentLoaded{"att", "application/octet-stream", ""},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto events = c.events_of(cmd::LoadAttachment{"s", ref});
    ASSERT_EQ(events.size(), 1u);
    if (i == 3) {
      auto e = c.all<ev::Error>().back();
      EXPECT_EQ(e.code, "client/base64");
      EXPECT_EQ(e.message.rfind("decode attachment image: ", 0), 0u) << e.message;
    } else {
      EXPECT_EQ(events[0], event_text(expected[i]));
    }
  }
  EXPECT_EQ(c.args_of("session/attachment").back(),
            R"({"request":{"attachment":{"attachmentId":"att","bytes":12,"height":-2,"mediaType":"image/png","name":"n.png","width":640},"sessionId":"s"}})");
}

TEST(PromptCommands, Base64IsStrict) {
  EXPECT_EQ(base64_encode(std::string("\x00\xFF\x10", 3)), "AP8Q");
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_encode("a"), "YQ==");
  for (std::string bytes : {std::string(), std::string("a"), std::string("ab"), std::string("\x00\x80\xFF", 3)}) {
    auto back = base64_decode(base64_encode(bytes));
    ASSERT_TRUE(back) << bytes;
    EXPECT_EQ(*back, bytes);
    std::string in_place = base64_encode(bytes);
    ASSERT_TRUE(base64_decode_in_place(in_place)) << bytes;
    EXPECT_EQ(in_place, bytes);
  }
  for (const char* bad : {"YQ", "YR==", "YWJ=", "Y===", "YQ==YQ==", "Y Q=", "YQ=a", "-_8="}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
    std::string in_place = bad;
    EXPECT_FALSE(base64_decode_in_place(in_place)) << bad;
  }
}

}  // namespace
}  // namespace veknative::protocol::testing
