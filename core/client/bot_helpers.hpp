// The bot credential: a bot's token, storage key and sealed device in one
// text. Making it sends no request and touches no client state.
#pragma once

#include <string>
#include <string_view>

#include "core/client/client_error.hpp"
#include "core/crypto/device.hpp"

namespace vel::client {

// "ovbot1." followed by the base64 of the bot's token, storage key and sealed device.
ClientResult<std::string> make_bot_secret(const crypto::CryptoDevice& device,
                                          std::string_view token);

}  // namespace vel::client
