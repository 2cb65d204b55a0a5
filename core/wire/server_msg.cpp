#include "core/wire/server_msg.hpp"

namespace vel::wire {

// The enum's codec, compiled here once; every user links this one.
VEL_WIRE_DEFINE_CODEC(ServerMsg, DataEnumCodec<ServerMsg>)

void decode_server_msg(Reader& r, ServerMsg& out) {
  read_value(r, out);
}

}  // namespace vel::wire
