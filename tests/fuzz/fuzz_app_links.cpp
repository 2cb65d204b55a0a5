// Feeds arbitrary text to the app link reader, as the desktop hands a link
// over on the command line or a later start forwards it: each line is one
// argument. A link that reads is of the app's scheme, within its bounds.
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "app/desktop/app_links.hpp"
#include "tests/fuzz/app_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vel::app;
  const QString text = vel::fuzz::text_of(vel::fuzz::bytes_view(data, size));
  const QStringList arguments = text.split(u'\n');
  for (const QString& link : appLinkArguments(arguments)) {
    const std::optional<AppLink> parsed = parseAppLink(link);
    if (parsed && (parsed->value.isEmpty() || parsed->value.size() > kAppLinkMaxSegment ||
                   link.size() > kAppLinkMaxLength))
      std::abort();
  }
  (void)parseAppLink(text);
  return 0;
}
