// The round-trip cases of the enums with data (see round_trip.hpp).

#include <cstddef>
#include <string>

#include "tests/core/wire/round_trip.hpp"

namespace vel::wire::test::round_trip {

// Adds three samples of each frame, then walks every alternative of every enum with data.
void add_enum_cases(Cases& out) {
  for_each_type(TypeList<ServerFrame, ClientFrame>{}, [&]<class T>(std::type_identity<T>) {
    for (std::size_t k = 0; k < kSamples; ++k) {
      add(out, std::string(Schema<T>::name) + " #" + std::to_string(k), sample<T>(k));
    }
  });
  for_each_type(DataEnums{}, [&]<class V>(std::type_identity<V>) {
    for_each_type(alternatives_t<V>{}, [&]<class A>(std::type_identity<A>) {
      const std::string name =
          std::string(VariantSchema<V>::name) + "::" + std::string(Schema<A>::name);
      // A variant without data has a single value, so further samples would only repeat it. The
      // others get kSamples each, wrapped in V so that they are encoded as the enum and not as a
      // bare record.
      const std::size_t samples = UnitVariant<A> ? 1 : kSamples;
      for (std::size_t k = 0; k < samples; ++k)
        add(out, name + " #" + std::to_string(k), V{sample<A>(k)});
    });
  });
}

}  // namespace vel::wire::test::round_trip
