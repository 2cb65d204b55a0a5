// The round-trip cases of the server side's frame and enums (see round_trip.hpp).

#include "tests/core/wire/round_trip.hpp"

namespace vel::wire::test::round_trip {

void add_server_cases(Cases& out) {
  add_record_cases<ServerFrame>(out);
  add_variant_cases<ServerMsg>(out);
  add_variant_cases<AdminReply>(out);
}

}  // namespace vel::wire::test::round_trip
