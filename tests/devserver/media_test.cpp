// Files in parts, pictures by reference, canned link previews and the ICE
// servers of the configuration.

#include <string>

#include "core/crypto/files.hpp"
#include "tests/devserver/fixture.hpp"

namespace vel::devserver::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t n) {
  Bytes out(n);
  std::uint32_t x = 2463534242u;  // xorshift: content that does not compress away
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

// Uploads the parts in order as the client does; returns the blob.
std::int64_t upload(User& u, const std::vector<Bytes>& parts) {
  std::optional<std::int64_t> blob;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    blob = u.ws->request_as<sm::PartStored>(cm::UploadPart{blob, static_cast<std::uint32_t>(i),
                                                           parts[i], i + 1 == parts.size()})
               .blob;
  }
  return *blob;
}

using Files = DevserverTest;

TEST_F(Files, PartsComeBackExactlyAsSentSoTheReaderOpensThemOrDetectsDamage) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  struct Case {
    std::size_t size;
    std::size_t parts;
    bool damaged;
  };
  for (const Case k : {Case{0, 1, false}, Case{524'288, 1, false}, Case{524'289, 2, false},
                       Case{524'289, 2, true}}) {
    SCOPED_TRACE(std::to_string(k.size) + (k.damaged ? " damaged" : ""));
    const Bytes data = pattern(k.size);
    crypto::EncryptedFile file = crypto::encrypt_file(data);
    ASSERT_EQ(file.chunks.size(), k.parts);
    std::vector<Bytes> sent = file.chunks;
    if (k.damaged)
      sent.back()[sent.back().size() / 2] ^= 0x01;
    const std::int64_t blob = upload(alice, sent);

    // Anyone holding the reference reads the parts, each exactly as stored.
    Bytes opened;
    std::string failure;
    for (std::uint32_t i = 0; i < sent.size(); ++i) {
      const auto part = bob.ws->request_as<sm::Part>(cm::GetPart{blob, i});
      EXPECT_EQ(part.blob, blob);
      EXPECT_EQ(part.index, i);
      EXPECT_EQ(part.data, sent[i]);
      EXPECT_EQ(part.last, i + 1 == sent.size());
      auto plain = crypto::open_file_chunk(file.key, i, part.data);
      if (!plain.ok()) {
        failure = plain.error().text();
        break;
      }
      opened.insert(opened.end(), plain->begin(), plain->end());
    }
    if (k.damaged) {
      EXPECT_EQ(failure, "decryption failed");
    } else {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(opened, data);
    }
    EXPECT_EQ(bob.ws->request_error(cm::GetPart{blob, static_cast<std::uint32_t>(sent.size())}),
              "that file has no such part");
  }
}

TEST_F(Files, OnlyTheUploaderAddsPartsInOrderUntilTheLast) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const Bytes part = pattern(100);
  const auto first =
      alice.ws->request_as<sm::PartStored>(cm::UploadPart{std::nullopt, 0, part, false});
  const std::int64_t blob = first.blob;

  EXPECT_EQ(bob.ws->request_error(cm::GetPart{blob, 0}), "no such file");  // not finished
  EXPECT_EQ(bob.ws->request_error(cm::UploadPart{blob, 1, part, true}), "no such file");
  EXPECT_EQ(alice.ws->request_error(cm::UploadPart{blob, 2, part, true}),
            "the parts of a file are sent in order");
  EXPECT_EQ(alice.ws->request_error(cm::UploadPart{std::nullopt, 1, part, true}),
            "a new file starts with part 0");
  EXPECT_EQ(alice.ws->request_error(cm::UploadPart{blob, 1, Bytes(1024 * 1024 + 1), true}),
            "a file part is at most 1 MiB");
  EXPECT_EQ(alice.ws->request_as<sm::PartStored>(cm::UploadPart{blob, 1, part, true}).blob, blob);
  EXPECT_EQ(alice.ws->request_error(cm::UploadPart{blob, 2, part, true}), "that file is complete");
  EXPECT_TRUE(bob.ws->request_as<sm::Part>(cm::GetPart{blob, 1}).last);
  EXPECT_EQ(bob.ws->request_error(cm::GetPart{blob + 1, 0}), "no such file");
}

// ------------------------------------------------- media, previews, ICE

using Media = DevserverTest;

TEST_F(Media, PicturesAreKeptWholeAndFetchedByAnyoneByTheirId) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const Bytes picture = pattern(3000);
  const std::int64_t id = alice.ws->request_as<sm::MediaUploaded>(cm::UploadMedia{"", picture}).id;
  EXPECT_EQ(bob.ws->request_as<sm::Media>(cm::GetMedia{id}), (sm::Media{id, "", picture}));
  EXPECT_EQ(alice.ws->request_error(cm::UploadMedia{"", {}}), "the picture is empty");
  EXPECT_EQ(alice.ws->request_error(cm::UploadMedia{"", Bytes(8 * 1024 * 1024 + 1)}),
            "a picture is at most 8 MiB");
  EXPECT_EQ(bob.ws->request_error(cm::GetMedia{id + 1}), "no such picture");
}

TEST_F(Media, LinkPreviewsAreCannedForTheExampleDomainsOnly) {
  User alice = sign_up("alice");
  const auto page = alice.ws->request_as<sm::LinkPreview>(cm::LinkPreview{"https://example.com/"});
  ASSERT_TRUE(page.preview);
  EXPECT_EQ(page.preview->url, "https://example.com/");
  EXPECT_EQ(page.preview->title, "Example Domain");
  EXPECT_EQ(page.preview->site, "example.com");
  EXPECT_FALSE(page.preview->image);

  const std::string picture_url = "http://www.EXAMPLE.org:8080/a/cat.png?size=2";
  const auto picture = alice.ws->request_as<sm::LinkPreview>(cm::LinkPreview{picture_url});
  ASSERT_TRUE(picture.preview);
  EXPECT_EQ(picture.preview->url, picture_url);
  EXPECT_EQ(picture.preview->site, "www.example.org");
  ASSERT_TRUE(picture.preview->image);
  EXPECT_EQ(Bytes(picture.preview->image->begin(), picture.preview->image->begin() + 4),
            (Bytes{0x89, 'P', 'N', 'G'}));

  for (const char* url :
       {"https://example.com.evil.test/", "https://notexample.com/", "https://user@example.com/",
        "ftp://example.com/", "example.com", "", "https://other.test/?u=https://example.com/"}) {
    EXPECT_FALSE(alice.ws->request_as<sm::LinkPreview>(cm::LinkPreview{url}).preview) << url;
  }
}

TEST(IceServers, ComeFromTheConfigurationWithALoopbackStunDefault) {
  const wire::IceServer turn{
      {"turn:127.0.0.1:3478?transport=udp", "turn:127.0.0.1:3478"}, "user", "secret"};
  ServerOptions custom;
  custom.ice_servers = {turn, wire::IceServer{{"stun:127.0.0.1:19302"}, "", ""}};
  ServerOptions none;
  none.ice_servers.clear();
  const std::pair<ServerOptions, std::vector<wire::IceServer>> cases[] = {
      {ServerOptions{}, {wire::IceServer{{"stun:127.0.0.1:3478"}, "", ""}}},
      {custom, custom.ice_servers},
      {none, {}},
  };
  for (const auto& [options, expected] : cases) {
    TestServer server(options);
    auto ws = WsClient::connect(server.port());
    ws->request_as<sm::Registered>(cm::Register{"alice", identity("alice")});
    EXPECT_EQ(ws->request_as<sm::IceServers>(cm::IceServers{}).servers, expected);
  }
}

}  // namespace
}  // namespace vel::devserver::testing
