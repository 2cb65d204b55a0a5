// Feeds arbitrary text to the readers of one received message text: the
// envelope and webhook readers, the control test, the one-line preview, the
// mention test and the link finder, and the readers of link cards and
// attachments on whatever JSON the envelope holds. An envelope that reads
// must write back to a text that reads as the same object.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "app/content/content.hpp"
#include "tests/fuzz/app_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vel::app::content;
  const std::optional<QString> text = vel::fuzz::text_of(vel::fuzz::bytes_view(data, size));
  (void)decodeHook(text);
  (void)isControl(text);
  (void)preview(text);
  (void)mentionsUser(text, 7);
  (void)firstLink(*text);

  const std::optional<Json> envelope = decodeEnv(text);
  if (!envelope)
    return 0;
  for (const char* key : {"lp", "a", "st"}) {
    const auto it = envelope->find(key);
    if (it == envelope->end())
      continue;
    (void)LinkCard::fromJson(*it);
    (void)Attachment::fromJson(*it);
    if (it->is_array()) {
      for (const Json& entry : *it)
        (void)Attachment::fromJson(entry);
    }
  }
  const std::optional<Json> again = decodeEnv(encodeEnv(*envelope));
  if (!again || *again != *envelope)
    std::abort();
  return 0;
}
