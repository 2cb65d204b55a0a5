// The round-trip cases of the client side's frame and enums (see round_trip.hpp).

#include "tests/core/wire/round_trip.hpp"

namespace vel::wire::test::round_trip {

void add_client_cases(Cases& out) {
  add_record_cases<ClientFrame>(out);
  add_variant_cases<ClientMsg>(out);
  add_variant_cases<AdminRequest>(out);
}

}  // namespace vel::wire::test::round_trip
