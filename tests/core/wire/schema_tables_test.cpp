// Checks every schema against field tables kept apart from the code: names in
// declaration order, presence, variant indexes and enum names. A round trip
// through the same schema cannot catch a misspelt name, a swapped field or a
// wrong presence; a comparison with a second, independent source can.
//
// Line format of the tables (one type per line, '#' starts a comment):
//   enum <Name> <variant>...
//   record <Name> <field>:<presence>...
//   <enum-kind> <index> <Variant> [newtype | <field>:<presence>...]
// with <presence> req, opt or def, and <enum-kind> one of server_msg,
// client_msg, admin_reply, admin_request.

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/wire/wire_types.hpp"

#ifndef VEL_WIRE_TABLES_PATH
#error "VEL_WIRE_TABLES_PATH must name the field tables file"
#endif

namespace vel::wire::test {
namespace {

// ------------------------------------------------------------- the tables

struct Tables {
  // Key ("record CachedMessage", "enum Status", "server_msg 14") to the
  // whole line with single blanks between its words.
  std::map<std::string, std::string> lines;
  std::vector<std::string> faults;  // malformed or repeated lines
};

Tables load_tables() {
  Tables t;
  std::ifstream in(VEL_WIRE_TABLES_PATH);
  if (!in) {
    t.faults.push_back(std::string("cannot open ") + VEL_WIRE_TABLES_PATH);
    return t;
  }
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    if (auto hash = raw.find('#'); hash != std::string::npos)
      raw.resize(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
      w.push_back(word);
    if (w.empty())
      continue;
    if (w.size() < 2) {
      t.faults.push_back("line " + std::to_string(number) + ": too short");
      continue;
    }
    std::string line;
    for (const auto& word : w)
      line += (line.empty() ? "" : " ") + word;
    const std::string key = w[0] + " " + w[1];
    if (!t.lines.emplace(key, line).second)
      t.faults.push_back("line " + std::to_string(number) + ": " + key + " given twice");
  }
  return t;
}

const Tables& tables() {
  static const Tables t = load_tables();
  return t;
}

// ------------------------------------------- the same lines, from schemas

std::string_view presence_word(FieldPresence p) {
  switch (p) {
    case FieldPresence::Required:
      return "req";
    case FieldPresence::Optional:
      return "opt";
    case FieldPresence::Defaulted:
      return "def";
  }
  return "?";
}

template <class T>
std::string fields_text() {
  std::string out;
  detail::for_each_field<T>([&](const auto& f, auto) {
    out.append(" ").append(f.name).append(":").append(presence_word(f.presence));
  });
  return out;
}

template <class T>
std::string record_line() {
  return "record " + std::string(Schema<T>::name) + fields_text<T>();
}

template <class E>
std::string enum_line() {
  std::string out = "enum " + std::string(EnumSchema<E>::name);
  for (auto name : EnumSchema<E>::variants)
    out.append(" ").append(name);
  return out;
}

// The word that starts the lines of one enum with data.
template <class V>
std::string_view enum_kind() {
  if constexpr (std::is_same_v<V, ServerMsg>) {
    return "server_msg";
  } else if constexpr (std::is_same_v<V, ClientMsg>) {
    return "client_msg";
  } else if constexpr (std::is_same_v<V, AdminReply>) {
    return "admin_reply";
  } else {
    static_assert(std::is_same_v<V, AdminRequest>, "every enum with data needs its line kind");
    return "admin_request";
  }
}

template <class V, class A>
std::string variant_line(std::size_t index) {
  std::string out = std::string(enum_kind<V>()) + " " + std::to_string(index) + " " +
                    std::string(Schema<A>::name);
  if constexpr (NewtypeVariant<A>) {
    out += " newtype";
  } else {
    out += fields_text<A>();
  }
  return out;
}

// Compares one schema line with the table line of the same key.
void expect_line(const std::string& key, const std::string& from_schema) {
  const auto& lines = tables().lines;
  auto it = lines.find(key);
  if (it == lines.end()) {
    ADD_FAILURE() << "no table line for " << key << " (schema: " << from_schema << ")";
    return;
  }
  EXPECT_EQ(from_schema, it->second) << "schema (first) against table (second) for " << key;
}

// ------------------------------------------------------------------ tests

TEST(SchemaTables, TablesFileReads) {
  for (const auto& fault : tables().faults)
    ADD_FAILURE() << fault;
  EXPECT_FALSE(tables().lines.empty());
}

TEST(SchemaTables, RecordsMatchTheirTables) {
  for_each_type(Records{}, [&]<class T>(std::type_identity<T>) {
    expect_line("record " + std::string(Schema<T>::name), record_line<T>());
  });
}

TEST(SchemaTables, UnitEnumsMatchTheirTables) {
  for_each_type(UnitEnums{}, [&]<class E>(std::type_identity<E>) {
    expect_line("enum " + std::string(EnumSchema<E>::name), enum_line<E>());
  });
}

TEST(SchemaTables, EnumsWithDataMatchTheirTables) {
  for_each_type(DataEnums{}, [&]<class V>(std::type_identity<V>) {
    const auto& names = detail::Alternatives<V>::names;
    std::size_t index = 0;
    for_each_type(alternatives_t<V>{}, [&]<class A>(std::type_identity<A>) {
      // The name the codec identifies the variant by is its schema's name.
      EXPECT_EQ(names[index], Schema<A>::name) << VariantSchema<V>::name << " variant " << index;
      expect_line(std::string(enum_kind<V>()) + " " + std::to_string(index),
                  variant_line<V, A>(index));
      ++index;
    });
    // No variant in the tables beyond the last alternative.
    const std::string next = std::string(enum_kind<V>()) + " " + std::to_string(index);
    EXPECT_EQ(tables().lines.count(next), 0u)
        << VariantSchema<V>::name << " has " << index << " variants, the tables also list " << next;
  });
}

// The other direction: a table line that no listed type claims is a type the
// lists (or the schemas) lost.
TEST(SchemaTables, EveryTableLineHasItsType) {
  std::set<std::string> keys;
  for_each_type(Records{}, [&]<class T>(std::type_identity<T>) {
    keys.insert("record " + std::string(Schema<T>::name));
  });
  for_each_type(UnitEnums{}, [&]<class E>(std::type_identity<E>) {
    keys.insert("enum " + std::string(EnumSchema<E>::name));
  });
  for_each_type(DataEnums{}, [&]<class V>(std::type_identity<V>) {
    for (std::size_t i = 0; i < std::variant_size_v<V>; ++i)
      keys.insert(std::string(enum_kind<V>()) + " " + std::to_string(i));
  });
  for (const auto& [key, line] : tables().lines) {
    EXPECT_TRUE(keys.count(key)) << "table line without a schema type: " << line;
  }
}

// The type lists must hold every record and enum that any listed type uses,
// so that no nested type escapes the checks above.
template <class T>
void collect_nested(std::set<std::string>& met);

template <class T>
void collect_fields(std::set<std::string>& met) {
  detail::for_each_field<T>([&](const auto& f, auto) {
    collect_nested<typename std::decay_t<decltype(f)>::Member>(met);
  });
}

template <class T>
void collect_nested(std::set<std::string>& met) {
  if constexpr (is_optional_v<T>) {
    collect_nested<typename T::value_type>(met);
  } else if constexpr (std::is_same_v<T, Bytes>) {
  } else if constexpr (detail::is_vector_v<T>) {
    collect_nested<typename T::value_type>(met);
  } else if constexpr (detail::is_pair_v<T>) {
    collect_nested<typename T::first_type>(met);
    collect_nested<typename T::second_type>(met);
  } else if constexpr (detail::is_map_v<T>) {
    collect_nested<typename T::key_type>(met);
    collect_nested<typename T::mapped_type>(met);
  } else if constexpr (UnitEnum<T>) {
    met.insert("enum " + std::string(EnumSchema<T>::name));
  } else if constexpr (DataEnum<T>) {
    if (!met.insert("data " + std::string(VariantSchema<T>::name)).second)
      return;
    for_each_type(alternatives_t<T>{}, [&]<class A>(std::type_identity<A>) {
      if constexpr (NewtypeVariant<A>) {
        collect_nested<std::decay_t<decltype(std::declval<A&>().*(Schema<A>::newtype_member))>>(
            met);
      } else {
        collect_fields<A>(met);
      }
    });
  } else if constexpr (Record<T>) {
    if (met.insert("record " + std::string(Schema<T>::name)).second)
      collect_fields<T>(met);
  }
}

TEST(SchemaTables, TypeListsHoldEveryNestedType) {
  std::set<std::string> listed;
  std::set<std::string> met;
  for_each_type(Records{}, [&]<class T>(std::type_identity<T>) {
    listed.insert("record " + std::string(Schema<T>::name));
    collect_fields<T>(met);
  });
  for_each_type(UnitEnums{}, [&]<class E>(std::type_identity<E>) {
    listed.insert("enum " + std::string(EnumSchema<E>::name));
  });
  for_each_type(DataEnums{}, [&]<class V>(std::type_identity<V>) {
    listed.insert("data " + std::string(VariantSchema<V>::name));
    collect_nested<V>(met);
  });
  for (const auto& name : met)
    EXPECT_TRUE(listed.count(name))
        << name << " is used by a field but missing from wire_types.hpp";
}

}  // namespace
}  // namespace vel::wire::test
