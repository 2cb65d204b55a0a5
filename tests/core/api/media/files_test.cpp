// Files, pictures and link previews end to end: uploads and downloads at the
// part boundaries and at the largest size, the reference and key texts,
// damaged and incomplete files, pictures by reference and the devserver's
// canned link previews.
#include "core/api/files.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include <gmock/gmock.h>

#include "core/crypto/sealed.hpp"
#include "tests/core/api/media/media_fixture.hpp"

namespace vel::api::test {
namespace {

using devserver::Script;
using ::testing::MatchesRegex;

// Incompressible bytes, different for each seed.
Bytes noise(std::size_t size, std::uint64_t seed) {
  Bytes out(size);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x >> 56);
  }
  return out;
}

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

class Files : public MediaTest {
 protected:
  void SetUp() override {
    alice_ = register_user("alice");
    ASSERT_TRUE(alice_);
  }

  // What each UploadPart carried besides its data.
  struct PartSent {
    std::optional<std::int64_t> blob;
    std::uint32_t index = 0;
    bool last = false;
    bool operator==(const PartSent&) const = default;
  };
  std::vector<PartSent> parts_sent() const {
    std::vector<PartSent> out;
    for (const auto& frame : server_.frames()) {
      if (const auto* p = std::get_if<cm::UploadPart>(&frame.msg()))
        out.push_back({p->blob, p->index, p->last});
    }
    return out;
  }

  App alice_;
};

// ------------------------------------------------------------------ files

TEST_F(Files, UploadAndDownloadKeepEveryByteAtThePartBoundaries) {
  struct Case {
    std::size_t size;
    std::size_t parts;
  };
  const std::vector<Case> cases = {{0, 1}, {524'288, 1}, {524'289, 2}, {kMaxFileBytes, 64}};
  std::uint64_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    server_.clear_frames();
    const Bytes data = noise(c.size, seed++);
    auto upload = run(upload_file(alice_, data));
    ASSERT_TRUE(upload.ok()) << upload.error().text();
    EXPECT_THAT(upload->reference, MatchesRegex("blob:[1-9][0-9]*"));
    EXPECT_THAT(upload->key, MatchesRegex("[0-9a-f]{64}"));

    // The first part starts the blob; every later one names it; only the
    // final one is marked last.
    const std::int64_t blob = std::stoll(upload->reference.substr(5));
    std::vector<PartSent> expected;
    for (std::size_t i = 0; i < c.parts; ++i) {
      expected.push_back({i == 0 ? std::nullopt : std::optional<std::int64_t>(blob),
                          static_cast<std::uint32_t>(i), i + 1 == c.parts});
    }
    EXPECT_EQ(parts_sent(), expected);

    auto download = run(download_file(alice_, upload->reference, upload->key));
    ASSERT_TRUE(download.ok()) << download.error().text();
    EXPECT_EQ(download->size(), data.size());
    EXPECT_TRUE(*download == data);
    EXPECT_EQ(requests<cm::GetPart>().size(), c.parts);
  }
}

// A file that a download could not read back whole is refused up front
// rather than stored and reported as uploaded.
TEST_F(Files, UploadAboveTheLargestDownloadableSizeFailsAndSendsNothing) {
  auto upload = run(upload_file(alice_, Bytes(kMaxFileBytes + 1, 0x5a)));
  EXPECT_EQ(error_text(upload), "file is too large");
  EXPECT_TRUE(parts_sent().empty());
}

TEST_F(Files, TheReferenceNamesTheBlobOfTheLatestReply) {
  for (const std::int64_t blob : {7, 7, 9})
    server_.script<cm::UploadPart>(Script::answer(sm::PartStored{blob}));
  auto upload = run(upload_file(alice_, noise(2 * 524'288 + 1, 3)));
  ASSERT_TRUE(upload.ok()) << upload.error().text();
  EXPECT_EQ(upload->reference, "blob:9");
  EXPECT_EQ(parts_sent(),
            (std::vector<PartSent>{{std::nullopt, 0, false}, {7, 1, false}, {7, 2, true}}));

  // A negative id is written with its sign and read back.
  server_.script<cm::UploadPart>(Script::answer(sm::PartStored{-5}));
  auto negative = run(upload_file(alice_, Bytes{}));
  ASSERT_TRUE(negative.ok()) << negative.error().text();
  EXPECT_EQ(negative->reference, "blob:-5");
  server_.clear_frames();
  EXPECT_EQ(error_text(run(download_file(alice_, negative->reference, negative->key))),
            "server: no such file");
  const auto asked = requests<cm::GetPart>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (cm::GetPart{-5, 0}));
}

TEST_F(Files, ReferenceAndKeyTextsAreCheckedBeforeAnythingIsSent) {
  const Bytes data = bytes_of("a small attachment");
  auto upload = run(upload_file(alice_, data));
  ASSERT_TRUE(upload.ok()) << upload.error().text();
  const std::string id = upload->reference.substr(5);
  const std::string key = upload->key;
  std::string upper = key;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });

  // Accepted: a plus sign before the id, a key in capitals.
  for (const auto& [reference, key_text] : std::vector<std::pair<std::string, std::string>>{
           {"blob:+" + id, key}, {upload->reference, upper}}) {
    SCOPED_TRACE(reference + " " + key_text);
    auto download = run(download_file(alice_, reference, key_text));
    ASSERT_TRUE(download.ok()) << download.error().text();
    EXPECT_EQ(*download, data);
  }

  server_.clear_frames();
  struct Bad {
    std::string reference;
    std::string key;
    std::string error;
  };
  const std::vector<Bad> bad = {
      {"blob:", key, "not a file"},
      {"blob: " + id, key, "not a file"},
      {"BLOB:" + id, key, "not a file"},
      {"blob" + id, key, "not a file"},
      {"blob:" + id + "a", key, "not a file"},
      {"blob:9223372036854775808", key, "not a file"},
      {"media:" + id, key, "not a file"},
      {upload->reference, key.substr(0, 63), "bad file key"},
      {upload->reference, key + "00", "bad file key"},
      {upload->reference, "g" + key.substr(1), "bad file key"},
      {upload->reference, "", "bad file key"},
      // With both wrong, the key is reported.
      {"nonsense", key.substr(1), "bad file key"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.reference + " " + b.key);
    EXPECT_EQ(error_text(run(download_file(alice_, b.reference, b.key))), b.error);
  }
  EXPECT_TRUE(requests<cm::GetPart>().empty());
}

// A tracked upload reports, on the session's event stream and under the
// caller's id, the sealed bytes stored after each part: increasing, of one
// total, the last equal to it and sent before the call answers. A plain
// upload reports nothing.
TEST_F(Files, ATrackedUploadReportsEachStoredPartUpToTheTotal) {
  auto events = listen(alice_);
  server_.clear_frames();
  const Bytes data = noise(2 * 524'288 + 1'000, 5);
  auto upload = run(upload_file_tracked(alice_, 41, data));
  ASSERT_TRUE(upload.ok()) << upload.error().text();

  std::int64_t sealed = 0;
  std::vector<std::int64_t> stored_after;
  for (const cm::UploadPart& part : requests<cm::UploadPart>()) {
    sealed += static_cast<std::int64_t>(part.data.size());
    stored_after.push_back(sealed);
  }
  ASSERT_EQ(stored_after.size(), 3u);

  const auto reports = events->all_of<ui::UploadProgress>();
  std::vector<std::int64_t> sent;
  for (const ui::UploadProgress& r : reports) {
    EXPECT_EQ(r.upload, 41u);
    EXPECT_EQ(r.total, sealed);
    sent.push_back(r.sent);
  }
  EXPECT_EQ(sent, stored_after);

  // The bytes arrive whole; an untracked upload adds no report.
  EXPECT_EQ(ok(run(download_file(alice_, upload->reference, upload->key))), data);
  ASSERT_TRUE(run(upload_file(alice_, noise(524'289, 6))).ok());
  EXPECT_EQ(events->all_of<ui::UploadProgress>().size(), reports.size());
}

// A part the server refuses ends the reports with the last one it stored.
TEST_F(Files, ARefusedPartEndsTheReports) {
  auto events = listen(alice_);
  server_.script<cm::UploadPart>(Script::answer(sm::PartStored{7}));
  server_.script<cm::UploadPart>(Script::error("disk full"));
  EXPECT_EQ(error_text(run(upload_file_tracked(alice_, 3, noise(3 * 524'288, 7)))),
            "server: disk full");
  const auto reports = events->all_of<ui::UploadProgress>();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].upload, 3u);
  EXPECT_LT(reports[0].sent, reports[0].total);
  EXPECT_EQ(parts_sent().size(), 2u);
}

// Parts that the server hands back damaged, for another index or cut short:
// the download fails with the decryption error and returns nothing.
TEST_F(Files, ADamagedPartFailsTheDownload) {
  auto upload = run(upload_file(alice_, noise(524'289, 4)));
  ASSERT_TRUE(upload.ok()) << upload.error().text();
  const std::int64_t blob = std::stoll(upload->reference.substr(5));
  const auto first = request<sm::Part>(alice_, cm::GetPart{blob, 0});
  Bytes flipped = first.data;
  flipped[flipped.size() / 2] ^= 0x01;

  struct Case {
    std::string name;
    std::vector<sm::Part> replies;  // scripted answers to GetPart 0, 1, ...
  };
  const std::vector<Case> cases = {
      {"one bit flipped", {sm::Part{blob, 0, flipped, false}}},
      {"shorter than a nonce", {sm::Part{blob, 0, Bytes(23, 0), true}}},
      {"part 0 served as part 1",
       {sm::Part{blob, 0, first.data, false}, sm::Part{blob, 1, first.data, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const sm::Part& reply : c.replies)
      server_.script<cm::GetPart>(Script::answer(reply));
    EXPECT_EQ(error_text(run(download_file(alice_, upload->reference, upload->key))),
              "decryption failed");
  }
  // Unscripted, the stored file still reads back.
  EXPECT_TRUE(run(download_file(alice_, upload->reference, upload->key)).ok());
}

TEST_F(Files, SixtyFourPartsWithoutTheLastFailAsIncomplete) {
  const std::string key_text(64, '7');
  const auto key = crypto::file_key_from_text(key_text);
  ASSERT_TRUE(key);
  for (std::uint32_t i = 0; i < kMaxFileParts + 1; ++i) {
    const Bytes sealed =
        crypto::seal_blob(*key, crypto::file_chunk_associated_data(i), bytes_of("x"));
    server_.script<cm::GetPart>(Script::answer(sm::Part{33, i, sealed, false}));
  }
  EXPECT_EQ(error_text(run(download_file(alice_, "blob:33", key_text))), "file is incomplete");
  EXPECT_EQ(requests<cm::GetPart>().size(), kMaxFileParts);

  // A part marked last ends the download at once, whatever the file holds.
  server_.clear_scripts();
  server_.script<cm::GetPart>(Script::answer(sm::Part{
      33, 0, crypto::seal_blob(*key, crypto::file_chunk_associated_data(0), bytes_of("x")), true}));
  auto one = run(download_file(alice_, "blob:33", key_text));
  ASSERT_TRUE(one.ok()) << one.error().text();
  EXPECT_EQ(*one, bytes_of("x"));
}

// ------------------------------------------------------------------ media

TEST_F(Files, PicturesGoUpWholeAndComeBackByReference) {
  const Bytes picture = noise(3000, 5);
  auto reference = run(upload_media(alice_, picture));
  ASSERT_TRUE(reference.ok()) << reference.error().text();
  EXPECT_THAT(*reference, MatchesRegex("media:[1-9][0-9]*"));
  const auto sent = requests<cm::UploadMedia>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].content_type, "");

  const std::string id = reference->substr(6);
  for (const std::string& text : {*reference, "media:+" + id}) {
    SCOPED_TRACE(text);
    auto fetched = run(media(alice_, text));
    ASSERT_TRUE(fetched.ok()) << fetched.error().text();
    EXPECT_EQ(*fetched, picture);
  }

  server_.clear_frames();
  for (const std::string& text :
       std::vector<std::string>{"media:", "media", "media" + id, "blob:" + id, "media:1.0"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(error_text(run(media(alice_, text))), "not an image reference");
  }
  EXPECT_TRUE(requests<cm::GetMedia>().empty());

  server_.script<cm::UploadMedia>(Script::answer(sm::MediaUploaded{-3}));
  auto negative = run(upload_media(alice_, picture));
  ASSERT_TRUE(negative.ok()) << negative.error().text();
  EXPECT_EQ(*negative, "media:-3");
}

// ---------------------------------------------------------- link previews

TEST_F(Files, LinkPreviewsFollowTheServersCards) {
  auto card = run(link_preview(alice_, "https://www.Example.com/logo.png?size=2"));
  ASSERT_TRUE(card.ok()) << card.error().text();
  ASSERT_TRUE(card->has_value());
  const UiLinkPreview& preview = **card;
  EXPECT_EQ(preview.url, "https://www.Example.com/logo.png?size=2");
  EXPECT_EQ(preview.title, "Example Domain");
  EXPECT_EQ(preview.description, "This domain is for use in illustrative examples in documents.");
  EXPECT_EQ(preview.site, "www.example.com");
  ASSERT_TRUE(preview.image.has_value());
  EXPECT_EQ(Bytes(preview.image->begin(), preview.image->begin() + 4),
            (Bytes{0x89, 'P', 'N', 'G'}));

  auto plain = run(link_preview(alice_, "http://example.org/about"));
  ASSERT_TRUE(plain.ok() && plain->has_value());
  EXPECT_EQ((*plain)->site, "example.org");
  EXPECT_FALSE((*plain)->image.has_value());

  // No card is no error.
  auto none = run(link_preview(alice_, "https://veyra.invalid/"));
  ASSERT_TRUE(none.ok()) << none.error().text();
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(requests<cm::LinkPreview>().back().url, "https://veyra.invalid/");
}

}  // namespace
}  // namespace vel::api::test
