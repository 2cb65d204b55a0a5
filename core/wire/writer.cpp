#include "core/wire/writer.hpp"

namespace vel::wire {

void Writer::check_len(std::uint64_t n) {
  if (n > 0xffffffffULL) {
    throw EncodeError{"length " + std::to_string(n) + " exceeds the 32-bit limit of the format"};
  }
}

void Writer::uint(std::uint64_t v) {
  if (v <= 0x7f) {
    put(static_cast<std::uint8_t>(v));
  } else if (v <= 0xff) {
    be<std::uint8_t>(0xcc, static_cast<std::uint8_t>(v));
  } else if (v <= 0xffff) {
    be<std::uint16_t>(0xcd, static_cast<std::uint16_t>(v));
  } else if (v <= 0xffffffffULL) {
    be<std::uint32_t>(0xce, static_cast<std::uint32_t>(v));
  } else {
    be<std::uint64_t>(0xcf, v);
  }
}

void Writer::sint(std::int64_t v) {
  if (v >= 0) {
    uint(static_cast<std::uint64_t>(v));
  } else if (v >= -32) {
    put(static_cast<std::uint8_t>(v));
  } else if (v >= -128) {
    be<std::uint8_t>(0xd0, static_cast<std::uint8_t>(v));
  } else if (v >= -32768) {
    be<std::uint16_t>(0xd1, static_cast<std::uint16_t>(v));
  } else if (v >= -2147483648LL) {
    be<std::uint32_t>(0xd2, static_cast<std::uint32_t>(v));
  } else {
    be<std::uint64_t>(0xd3, static_cast<std::uint64_t>(v));
  }
}

void Writer::text(std::string_view s) {
  const std::uint64_t n = s.size();
  check_len(n);
  if (n <= 31) {
    put(static_cast<std::uint8_t>(0xa0 | n));
  } else if (n <= 0xff) {
    be<std::uint8_t>(0xd9, static_cast<std::uint8_t>(n));
  } else if (n <= 0xffff) {
    be<std::uint16_t>(0xda, static_cast<std::uint16_t>(n));
  } else {
    be<std::uint32_t>(0xdb, static_cast<std::uint32_t>(n));
  }
  raw({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

void Writer::bytes(std::span<const std::uint8_t> b) {
  const std::uint64_t n = b.size();
  check_len(n);
  if (n <= 0xff) {
    be<std::uint8_t>(0xc4, static_cast<std::uint8_t>(n));
  } else if (n <= 0xffff) {
    be<std::uint16_t>(0xc5, static_cast<std::uint16_t>(n));
  } else {
    be<std::uint32_t>(0xc6, static_cast<std::uint32_t>(n));
  }
  raw(b);
}

void Writer::array_header(std::uint64_t n) {
  check_len(n);
  if (n <= 15) {
    put(static_cast<std::uint8_t>(0x90 | n));
  } else if (n <= 0xffff) {
    be<std::uint16_t>(0xdc, static_cast<std::uint16_t>(n));
  } else {
    be<std::uint32_t>(0xdd, static_cast<std::uint32_t>(n));
  }
}

void Writer::map_header(std::uint64_t n) {
  check_len(n);
  if (n <= 15) {
    put(static_cast<std::uint8_t>(0x80 | n));
  } else if (n <= 0xffff) {
    be<std::uint16_t>(0xde, static_cast<std::uint16_t>(n));
  } else {
    be<std::uint32_t>(0xdf, static_cast<std::uint32_t>(n));
  }
}

}  // namespace vel::wire
