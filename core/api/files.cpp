/*
 * Moves sealed files, pictures and link previews between the device and the server. An upload is
 * sealed whole, sent part by part over one connection and answered with a reference text and a key
 * text. A download parses those two texts back, then asks for parts by index and opens each until
 * one is marked last. The prefix of a reference keeps file ids and picture ids apart, so one kind
 * is turned down where the other is expected. Pictures and previews take a single request each.
 */
#include "core/api/files.hpp"

#include <string_view>
#include <utility>

#include "core/client/push_events.hpp"
#include "core/session/convert.hpp"

namespace vel::api {
namespace {

constexpr std::string_view kFilePrefix = "blob:";
constexpr std::string_view kMediaPrefix = "media:";

// The id after an exact, case-sensitive prefix.
std::optional<std::int64_t> reference_id(std::string_view text, std::string_view prefix) {
  // With kFilePrefix, "blob:42" leaves "42" to be parsed, while "Blob:42" and "media:42" stop
  // here. A bare "blob:" passes this test but leaves no digits, so it gives no id either.
  if (!text.starts_with(prefix))
    return std::nullopt;
  return client::parse_decimal_i64(text.substr(prefix.size()));
}

vel::Error plain_error(std::string text) {
  return vel::Error{std::move(text), {}};
}

}  // namespace

// ------------------------------------------------------------------ files

namespace {

// Seals and sends the parts in order; with an upload id, reports each part
// the server stored.
Task<vel::Result<UiUpload>> upload_parts(AppPtr app, Bytes data,
                                         std::optional<std::uint64_t> upload) {
  // Measured on the plaintext; a file of exactly kMaxFileBytes still passes.
  if (data.size() > kMaxFileBytes)
    co_return plain_error("file is too large");
  client::Connection connection = app->current_connection();
  // Every part is sealed before the first leaves; the plaintext is not
  // needed after that.
  crypto::EncryptedFile file = crypto::encrypt_file(data);
  // Swapping with an empty temporary gives the buffer up now. clear() would keep its capacity, and
  // the parameter itself lives until the coroutine ends, which is after the last part is sent.
  Bytes().swap(data);

  // Summed before the loop, because the loop moves the chunks out. It counts sealed bytes, the
  // same measure by which sent grows, so the two meet at the last part.
  std::int64_t total = 0;
  for (const Bytes& chunk : file.chunks)
    total += static_cast<std::int64_t>(chunk.size());
  std::int64_t sent = 0;

  // Absent in the first request, since the id is known only from the server's reply.
  std::optional<std::int64_t> blob;
  const std::size_t count = file.chunks.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Taken before the chunk is moved into the request, as its size is needed again once the part
    // is stored.
    const auto size = static_cast<std::int64_t>(file.chunks[i].size());
    // The final flag marks the last part: with three chunks, parts 0 and 1 carry false and part 2
    // carries true.
    wire::ClientMsg request = cm::UploadPart{blob, static_cast<std::uint32_t>(i),
                                             std::move(file.chunks[i]), i + 1 == count};
    auto stored = co_await ask<sm::PartStored>(connection, std::move(request), ReplyForm::A);
    if (!stored.ok())
      co_return std::move(stored).error();
    // Each part names the blob of the latest reply.
    blob = stored.value().blob;
    sent += size;
    // Reached only after the server's reply was checked, so a refused part is not counted. The
    // result of emit is dropped, so a report that cannot be delivered does not fail the upload.
    if (upload)
      (void)app->event_sink()->emit(session::ui::UploadProgress{*upload, sent, total});
  }
  co_return UiUpload{std::string(kFilePrefix) + std::to_string(*blob),
                     crypto::file_key_text(file.key)};
}

}  // namespace

Task<vel::Result<UiUpload>> upload_file(AppPtr app, Bytes data) {
  // Without an upload id the shared routine sends the parts in the same way and emits no progress.
  return upload_parts(std::move(app), std::move(data), std::nullopt);
}

Task<vel::Result<UiUpload>> upload_file_tracked(AppPtr app, std::uint64_t upload, Bytes data) {
  return upload_parts(std::move(app), std::move(data), upload);
}

Task<vel::Result<Bytes>> download_file(AppPtr app, std::string reference, std::string key) {
  // The key is examined first: with both wrong, the key is reported.
  const std::optional<crypto::FileKey> file_key = crypto::file_key_from_text(key);
  if (!file_key)
    co_return plain_error("bad file key");
  const std::optional<std::int64_t> blob = reference_id(reference, kFilePrefix);
  if (!blob)
    co_return plain_error("not a file");

  client::Connection connection = app->current_connection();
  Bytes out;
  // The bound ends the call even when no part is ever marked last: after indexes 0 to 63 it gives
  // up with the error below the loop.
  for (std::uint32_t index = 0; index < kMaxFileParts; ++index) {
    wire::ClientMsg request = cm::GetPart{*blob, index};
    auto part = co_await ask<sm::Part>(connection, std::move(request), ReplyForm::A);
    if (!part.ok())
      co_return std::move(part).error();
    // The index asked for, not the reply's own, opens the part: a part
    // served for another index does not open.
    auto plain = crypto::open_file_chunk(*file_key, index, part.value().data);
    if (!plain.ok())
      co_return plain.error().to_error();
    out.insert(out.end(), plain.value().begin(), plain.value().end());
    // Looked at only after the part has been opened and appended, so the last part's bytes are in
    // the result and a part that fails to open cannot end the download as a success.
    if (part.value().last)
      co_return out;
  }
  co_return plain_error("file is incomplete");
}

// ------------------------------------------------------------------ media

Task<vel::Result<std::string>> upload_media(AppPtr app, Bytes data) {
  wire::ClientMsg request = cm::UploadMedia{std::string(), std::move(data)};
  auto uploaded = co_await ask<sm::MediaUploaded>(app, std::move(request), ReplyForm::B);
  if (!uploaded.ok())
    co_return std::move(uploaded).error();
  co_return std::string(kMediaPrefix) + std::to_string(uploaded.value().id);
}

Task<vel::Result<Bytes>> media(AppPtr app, std::string reference) {
  const std::optional<std::int64_t> id = reference_id(reference, kMediaPrefix);
  if (!id)
    co_return plain_error("not an image reference");
  wire::ClientMsg request = cm::GetMedia{*id};
  auto picture = co_await ask<sm::Media>(app, std::move(request), ReplyForm::B);
  if (!picture.ok())
    co_return std::move(picture).error();
  co_return std::move(picture.value().data);
}

// ---------------------------------------------------------- link previews

Task<vel::Result<std::optional<UiLinkPreview>>> link_preview(AppPtr app, std::string url) {
  wire::ClientMsg request = cm::LinkPreview{std::move(url)};
  auto reply = co_await ask<sm::LinkPreview>(app, std::move(request), ReplyForm::A);
  if (!reply.ok())
    co_return std::move(reply).error();
  // An empty optional inside a successful result, so the caller can tell an address without a
  // preview from a failed request.
  if (!reply.value().preview)
    co_return std::optional<UiLinkPreview>();
  co_return std::optional<UiLinkPreview>(session::to_ui(*reply.value().preview));
}

}  // namespace vel::api
