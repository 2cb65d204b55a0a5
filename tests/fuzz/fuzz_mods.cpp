// Lexes and parses arbitrary text as a mod's source, as every start does
// with the saved mods; a source that parses then runs as an engine over a
// message: the input's part after the first NUL byte is the message's text
// (incoming and outgoing, with its flags from the part's first byte). An
// outgoing text is either sent or refused as too long, never anything else.
#include <cstdint>
#include <cstdlib>

#include "app/content/mods.hpp"
#include "tests/fuzz/app_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vel::app;
  const auto parts = vel::fuzz::parts_of(vel::fuzz::bytes_view(data, size), 2);
  const QString source = vel::fuzz::text_of(parts[0]);
  try {
    (void)ovscript::lex(source);
  } catch (const ModError&) {
  }
  const ModEngine engine = ModEngine::fromSources({source});
  if (engine.mods().empty())
    return 0;
  (void)engine.themes();
  (void)engine.ringtones();
  (void)engine.commands();

  MsgCtx ctx;
  if (parts.size() > 1 && !parts[1].empty()) {
    const auto flags = static_cast<std::uint8_t>(parts[1].front());
    ctx.text = vel::fuzz::text_of(parts[1].substr(1));
    ctx.mentionsMe = (flags & 1) != 0;
    ctx.hasAttachment = (flags & 2) != 0;
    ctx.isDm = (flags & 4) != 0;
    ctx.from = QStringLiteral("alice");
    ctx.channel = QStringLiteral("general");
    ctx.server = QStringLiteral("Den");
  }
  (void)engine.onMessage(ctx);
  try {
    (void)engine.onSend(ctx.text, ctx);
  } catch (const ModSendError&) {
  }
  return 0;
}
