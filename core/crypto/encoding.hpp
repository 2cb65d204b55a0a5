// Text forms of bytes for the crypto layer: base64 (standard and URL-safe
// alphabets, written without "=" padding) and lower-case hex. They are the
// project's one codec in core/text/encoding.hpp, under the crypto layer's
// names.
#pragma once

#include "core/text/encoding.hpp"

namespace vel::crypto {

using text::base64_decode;
using text::base64_encode;
using text::base64url_decode;
using text::base64url_encode;
using text::bytes_to_hex;
using text::hex_decode;

}  // namespace vel::crypto
