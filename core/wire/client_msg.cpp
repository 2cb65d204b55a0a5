#include "core/wire/client_msg.hpp"

namespace vel::wire {

// The enum's codec, compiled here once; every user links this one.
VEL_WIRE_DEFINE_CODEC(ClientMsg, DataEnumCodec<ClientMsg>)

void encode_client_msg(const ClientMsg& request, Writer& w) {
  write_value(w, request);
}

}  // namespace vel::wire
