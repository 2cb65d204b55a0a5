/*
 * Turns session events into messages on one UI stream port and parses that port's number from
 * text. Each post builds its own writer, so a failed encoding sends nothing and the next event
 * starts afresh.
 */
#include "core/bridge/event_sink.hpp"

#include <charconv>
#include <string>

#include "core/bridge/layout.hpp"

namespace vel::bridge {

BridgeEventSink::~BridgeEventSink() {
  BridgeWriter closing;
  // An exception leaving a destructor would end the process, so a failed write skips the closing
  // message.
  try {
    closing.write_u8(static_cast<std::uint8_t>(ReplyAction::CloseStream));
  } catch (...) {
    return;
  }
  deliver_reply(port_, std::move(closing));
}

bool BridgeEventSink::post(const session::UiEvent& event) {
  try {
    BridgeWriter w;
    w.write_u8(static_cast<std::uint8_t>(ReplyAction::Ok));
    layout::encode_ui_event(w, event);
    return deliver_reply(port_, std::move(w));
  } catch (const std::exception& e) {
    warn(std::string("velcore: an event could not be encoded and was dropped: ") + e.what());
    return false;
  }
}

ReplyPort parse_sink_port(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const auto fail = [&text](const char* why) {
    return CallPanic("invalid event stream port \"" + std::string(text.substr(0, 64)) +
                     "\": " + why);
  };
  if (digits.empty())
    throw fail("no digits");
  // A second sign fails here, so "+-5" never reaches from_chars.
  for (const char c : digits)
    if (c < '0' || c > '9')
      throw fail("not a decimal number");
  // Parse with the sign so that the most negative value fits.
  std::string signed_text;
  // from_chars accepts a leading minus but no plus, so "+7" is parsed as "7" and "-7" as "-7".
  if (negative)
    signed_text += '-';
  signed_text += digits;
  ReplyPort port = 0;
  const auto [end, ec] =
      std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), port);
  if (ec != std::errc() || end != signed_text.data() + signed_text.size())
    throw fail("out of range");
  return port;
}

}  // namespace vel::bridge
