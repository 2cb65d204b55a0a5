// The request handler's part for bytes: end-to-end encrypted files stored as
// numbered parts, pictures stored whole and fetched by id, and link previews.
//
// The server never sees a file's key: a part is kept and handed back exactly
// as it was sent. Link previews come from a fixed rule; the server fetches
// nothing from the network.
#include "devserver/media_handler.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "devserver/handler_areas.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

namespace {

// A sealed part of 512 KiB of a file is a little larger than the plaintext.
constexpr std::size_t kMaxPartBytes = 1024 * 1024;
constexpr std::uint32_t kMaxParts = 128;
constexpr std::size_t kMaxMediaBytes = 8 * 1024 * 1024;
constexpr std::size_t kMaxContentType = 100;
constexpr std::size_t kMaxPreviewUrl = 2048;

// A 1x1 transparent PNG, the picture of the canned previews that have one.
constexpr std::array<std::uint8_t, 67> kPreviewImage = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0d, 0x0a, 0x2d, 0xb4, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z')
      ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// The canned preview of an address: pages of the domains reserved for
// examples (example.com, example.org, example.net and their subdomains) have
// one, with a picture when the path ends in ".png"; every other address has none.
std::optional<wire::LinkPreview> canned_preview(const std::string& url) {
  if (url.size() > kMaxPreviewUrl)
    return std::nullopt;
  const std::string lower = lower_ascii(url);
  std::string_view rest = lower;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  const std::string_view path =
      end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (authority.find('@') != std::string_view::npos)
    return std::nullopt;  // user information in front of the host
  std::string_view host = authority.substr(0, authority.find(':'));
  if (host.ends_with('.'))
    host.remove_suffix(1);
  bool example = false;
  for (const std::string_view domain : {"example.com", "example.org", "example.net"}) {
    if (host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                           host[host.size() - domain.size() - 1] == '.')) {
      example = true;
    }
  }
  if (!example)
    return std::nullopt;
  wire::LinkPreview p;
  p.url = url;
  p.title = "Example Domain";
  p.description = "This domain is for use in illustrative examples in documents.";
  p.site = std::string(host);
  const std::string_view file = path.substr(0, path.find_first_of("?#"));
  if (file.ends_with(".png"))
    p.image = Bytes(kPreviewImage.begin(), kPreviewImage.end());
  return p;
}

}  // namespace

// The first part (no blob yet) starts a new file of the caller's; each later
// part names it and comes next in order; the last one completes the file.
Reply MediaHandler::on(RequestContext& c, const cm::UploadPart& m) {
  require(m.data.size() <= kMaxPartBytes, "a file part is at most 1 MiB");
  std::int64_t blob = 0;
  if (!m.blob) {
    require(m.index == 0, "a new file starts with part 0");
    blob = store_.media().create_blob(c.me(), now());
  } else {
    const auto b = store_.media().blob(*m.blob);
    require(b && b->owner == c.me(), "no such file");
    require(!b->complete, "that file is complete");
    require(m.index == b->parts, "the parts of a file are sent in order");
    blob = b->id;
  }
  require(m.index < kMaxParts, "a file has at most 128 parts");
  store_.media().add_blob_part(blob, m.index, m.data, m.last);
  return sm::PartStored{blob};
}

// Anyone who holds a file's reference may read it; an upload that never
// finished is served to nobody.
Reply MediaHandler::on(RequestContext&, const cm::GetPart& m) {
  const auto b = store_.media().blob(m.blob);
  require(b && b->complete, "no such file");
  require(m.index < b->parts, "that file has no such part");
  auto data = store_.media().blob_part(b->id, m.index);
  require(data.has_value(), "that file has no such part");
  return sm::Part{b->id, m.index, std::move(*data), m.index + 1 == b->parts};
}

Reply MediaHandler::on(RequestContext& c, const cm::UploadMedia& m) {
  require(!m.data.empty(), "the picture is empty");
  require(m.data.size() <= kMaxMediaBytes, "a picture is at most 8 MiB");
  require(m.content_type.size() <= kMaxContentType, "that content type is too long");
  return sm::MediaUploaded{store_.media().add_media(c.me(), m.content_type, m.data, now())};
}

Reply MediaHandler::on(RequestContext&, const cm::GetMedia& m) {
  auto media = store_.media().media(m.id);
  require(media.has_value(), "no such picture");
  return sm::Media{m.id, std::move(media->content_type), std::move(media->data)};
}

Reply MediaHandler::on(RequestContext&, const cm::LinkPreview& m) {
  return sm::LinkPreview{canned_preview(m.url)};
}

}  // namespace vel::devserver
