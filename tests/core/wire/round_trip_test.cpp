// Round trips of every wire type, driven by the schemas: sample values are
// generated per type, written canonically by the codec and in every other
// form a sender may use by a writer of this test, and each must decode to
// the value it was written from. Every proper prefix of a canonical encoding
// must fail with an end-of-input error.

#include "tests/core/wire/round_trip.hpp"

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vel::wire::test {
namespace {

using namespace round_trip;

// Every record (the frames included), every variant of every enum with data
// as a value of its enum, and every variant of every unit-only enum.
const Cases& all_cases() {
  static const Cases cases = [] {
    Cases out;
    // The frames, which hold the enums with data, are built with those.
    for_each_type(Records{}, [&]<class T>(std::type_identity<T>) {
      if constexpr (!std::is_same_v<T, ServerFrame> && !std::is_same_v<T, ClientFrame>) {
        for (std::size_t k = 0; k < kSamples; ++k) {
          add(out, std::string(Schema<T>::name) + " #" + std::to_string(k), sample<T>(k));
        }
      }
    });
    add_server_cases(out);
    add_client_cases(out);
    for_each_type(UnitEnums{}, [&]<class E>(std::type_identity<E>) {
      const auto& names = EnumSchema<E>::variants;
      for (std::size_t i = 0; i < names.size(); ++i) {
        add(out, std::string(EnumSchema<E>::name) + "::" + std::string(names[i]),
            static_cast<E>(i));
      }
    });
    return out;
  }();
  return cases;
}

// ------------------------------------------------------------------- tests

TEST(RoundTrip, CanonicalEncodingDecodesToTheSameValue) {
  for (const auto& c : all_cases()) {
    SCOPED_TRACE(c->name());
    const auto bytes = c->canonical();
    if (!bytes) {
      ADD_FAILURE() << "encoding failed: " << bytes.error().text();
      continue;
    }
    EXPECT_EQ(c->mismatch(*bytes), "");
    // The test writer's default style must be the canonical form, so that each
    // form below differs from it only where its style says.
    const Bytes own = c->written(Style{});
    EXPECT_TRUE(own == *bytes) << "test writer: " << hex(own) << "\n  codec: " << hex(*bytes);
  }
}

struct Form {
  const char* name;
  Style style;
};

const Form kForms[] = {
    {"RecordsAsArrays", {.records = RecordForm::Array}},
    {"KeysAsIndexes", {.keys = KeyForm::Index}},
    {"KeysAsBinNames", {.keys = KeyForm::BinName}},
    {"UnknownKeyFirst", {.unknown_key_first = true}},
    {"KeysInReverseOrder", {.reversed = true}},
    {"EnumsByIndex", {.enums = EnumForm::Index}},
    {"EnumsByBinName", {.enums = EnumForm::BinName}},
    {"EnumsAsOneEntryMaps", {.enums = EnumForm::OneEntryMap}},
    {"MapsInDescendingKeyOrder", {.maps_descending = true}},
    {"IndexKeysReversedAfterUnknownKey",
     {.keys = KeyForm::Index,
      .unknown_key_first = true,
      .reversed = true,
      .enums = EnumForm::BinName,
      .maps_descending = true}},
    {"ArraysWithEnumsAsOneEntryMaps",
     {.records = RecordForm::Array, .enums = EnumForm::OneEntryMap}},
};

// Names the form in test output instead of dumping the struct's bytes.
void PrintTo(const Form& form, std::ostream* os) {
  *os << form.name;
}

class AcceptedForms : public ::testing::TestWithParam<Form> {};

TEST_P(AcceptedForms, DecodeToTheSameValue) {
  for (const auto& c : all_cases()) {
    SCOPED_TRACE(c->name());
    EXPECT_EQ(c->mismatch(c->written(GetParam().style)), "");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryType, AcceptedForms, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) {
                           return std::string(info.param.name);
                         });

TEST(RoundTrip, EveryProperPrefixFailsAtTheEndOfInput) {
  for (const auto& c : all_cases()) {
    const auto bytes = c->canonical();
    if (!bytes)
      continue;  // reported by the canonical test
    const std::span<const std::uint8_t> all(*bytes);
    for (std::size_t n = 0; n < all.size(); ++n) {
      const auto error = c->failure(all.first(n));
      if (!error) {
        ADD_FAILURE() << c->name() << ": the first " << n << " of " << all.size()
                      << " bytes decode: " << hex(all.first(n));
        break;
      }
      if (error->kind != DecodeErrorKind::MarkerRead && error->kind != DecodeErrorKind::DataRead) {
        ADD_FAILURE() << c->name() << ": the first " << n << " of " << all.size()
                      << " bytes fail with \"" << error->text << "\", not an end-of-input error";
        break;
      }
    }
  }
}

}  // namespace
}  // namespace vel::wire::test
