// Writes the UI side of the bridge from the bridge's one definition
// (core/bridge/definition.hpp): the records, enums and events as Qt values,
// and one typed operation per core function with its call on the API object.
// Run by the build; nothing here restates a function, a field or an order.
//
//   generate_bindings OUTPUT_DIR
//
// The definition's X-macros are expanded into plain tables of names and type
// texts; the C++ written out uses the type texts as they are (the type names
// of core/bridge/tags.hpp, which app/bindings/types.hpp brings in as wire::),
// and only the names change: core names in snake_case become the UI's
// lowerCamel.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/bridge/content_hash.hpp"
#include "core/bridge/definition.hpp"
#include "core/bridge/tags.hpp"

namespace {

struct Field {
  std::string type;
  std::string name;
};

struct Function {
  int number;
  std::string name;
  std::string call_class;
  bool fails;
  std::string result;
  std::vector<Field> args;
};

struct Enum {
  std::string name;
  std::vector<std::string> values;
};

struct Record {
  std::string name;
  std::vector<Field> fields;
};

struct Event {
  int index;
  std::string variant;
  std::vector<Field> fields;
};

constexpr bool yes = true;
constexpr bool no = false;

#define GEN_FIELD(type, name) Field{#type, #name},
#define GEN_FUNCTION(number, name, cls, fails, result, args) \
  Function{number, #name, #cls, fails, #result, {args}},
const std::vector<Function> kFunctions = {VEL_BRIDGE_FUNCTIONS(GEN_FUNCTION, GEN_FIELD)};
#undef GEN_FUNCTION

#define GEN_ENUM_VALUE(value) #value,
#define GEN_ENUM(name, values) Enum{#name, {values}},
const std::vector<Enum> kEnums = {VEL_BRIDGE_ENUMS(GEN_ENUM, GEN_ENUM_VALUE)};
#undef GEN_ENUM
#undef GEN_ENUM_VALUE

#define GEN_RECORD(name, fields) Record{#name, {fields}},
const std::vector<Record> kRecords = {VEL_BRIDGE_RECORDS(GEN_RECORD, GEN_FIELD)};
#undef GEN_RECORD

#define GEN_EVENT(index, variant, fields) Event{index, #variant, {fields}},
const std::vector<Event> kEvents = {VEL_BRIDGE_EVENTS(GEN_EVENT, GEN_FIELD)};
#undef GEN_EVENT
#undef GEN_FIELD

// Core functions that the UI never calls get no operation; init_app is
// reached only through the bindings' initialiser (its API method exists).
const std::set<std::string> kNotCalledByTheUi = {"MessengerApp_add_member_id",
                                                 "MessengerApp_register_push"};
const std::string kInitializer = "init_app";
// The free function that belongs to the activity module; the others belong
// to the messenger module.
const std::string kActivityFunction = "detect_activity";
const std::string kMethodPrefix = "MessengerApp_";

const std::set<std::string> kCppKeywords = {
    "auto",      "bool",     "break",  "case",  "char",     "class",  "const",    "default",
    "delete",    "do",       "double", "else",  "enum",     "export", "float",    "for",
    "friend",    "goto",     "if",     "int",   "long",     "new",    "public",   "private",
    "protected", "register", "return", "short", "signed",   "static", "struct",   "switch",
    "template",  "this",     "throw",  "try",   "typename", "union",  "unsigned", "using",
    "virtual",   "void",     "while"};

std::string lower_camel(const std::string& snake) {
  std::string out;
  bool upper = false;
  for (const char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out +=
        upper && !out.empty() ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  if (kCppKeywords.contains(out))
    out += '_';
  return out;
}

std::string upper_first(std::string text) {
  if (!text.empty())
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::string lower_first(std::string text) {
  if (!text.empty())
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// The definition's type text with its built-in names in the wire namespace:
// "List<UiRole>" becomes "wire::List<UiRole>".
std::string wire_type(const std::string& text) {
#define GEN_TYPE_NAME(name) #name,
  static const std::set<std::string> builtins = {
      VEL_BRIDGE_TYPE_NAMES(GEN_TYPE_NAME, GEN_TYPE_NAME)};
#undef GEN_TYPE_NAME
  std::string out;
  std::string word;
  auto flush = [&] {
    if (!word.empty())
      out += builtins.contains(word) ? "wire::" + word : word;
    word.clear();
  };
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
    } else if (c != ' ') {
      flush();
      out += c;
    }
  }
  flush();
  return out;
}

std::string ui_type(const std::string& text) {
  return "UiT<" + wire_type(text) + ">";
}

// ------------------------------------------------------------ functions

enum class Form { Method, Static, Free, InitializerOnly };

struct Operation {
  const Function* fn;
  Form form;
  std::string member;         // the UI operation's name
  std::string api_method;     // the API object's method
  std::vector<Field> params;  // without the handle
};

std::vector<Operation> operations() {
  std::vector<Operation> out;
  for (const auto& fn : kFunctions) {
    if (kNotCalledByTheUi.contains(fn.name))
      continue;
    Operation op{&fn, Form::Free, {}, {}, {}};
    const bool method = fn.name.starts_with(kMethodPrefix);
    const std::string own = method ? fn.name.substr(kMethodPrefix.size()) : fn.name;
    op.member = lower_camel(own);
    std::string camel = upper_first(lower_camel(own));
    if (!camel.empty() && camel.back() == '_')
      camel.pop_back();
    if (method)
      op.api_method = "zunftApiMessengerMessengerApp" + camel;
    else if (fn.name == kActivityFunction)
      op.api_method = "zunftApiActivity" + camel;
    else
      op.api_method = "zunftApiMessenger" + camel;
    const bool takes_handle = !fn.args.empty() && fn.args.front().type == "App";
    if (takes_handle)
      op.form = Form::Method;
    else if (method)
      op.form = Form::Static;
    else if (fn.name == kInitializer)
      op.form = Form::InitializerOnly;
    for (std::size_t i = takes_handle ? 1 : 0; i < fn.args.size(); ++i) {
      if (fn.args[i].type != "Sink")
        op.params.push_back({fn.args[i].type, lower_camel(fn.args[i].name)});
    }
    out.push_back(op);
  }
  return out;
}

std::string result_type(const Operation& op) {
  const Function& fn = *op.fn;
  if (fn.call_class == "Stream")
    return "std::shared_ptr<UiEventStream>";
  if (fn.call_class == "Sync")
    return ui_type(fn.result);
  return "QFuture<" + ui_type(fn.result) + ">";
}

std::string param_list(const Operation& op, bool with_that) {
  std::string out;
  if (with_that)
    out = "const MessengerAppImpl& that";
  for (const auto& p : op.params) {
    if (!out.empty())
      out += ", ";
    out += "const " + ui_type(p.type) + "& " + p.name;
  }
  return out;
}

std::string arg_names(const Operation& op, bool with_that) {
  std::string out = with_that ? "*this" : "";
  for (const auto& p : op.params) {
    if (!out.empty())
      out += ", ";
    out += p.name;
  }
  return out;
}

// Whether the UI's call reads an error reply (action 1) as the core's error
// text. Every normal call does, except the pool jobs and the calls that
// always answer a value (admin_check, detect_activity). A call without a
// result that never answers an error (clear_dm) still has one: its core
// side is fallible and drops the failure itself, so an error reply there
// is still the core's text, not a fault of the bridge.
bool has_error_decoder(const Function& fn) {
  if (fn.call_class == "Sync" || fn.call_class == "Pool")
    return false;
  return fn.fails || fn.result == "Unit";
}

std::string api_body(const Operation& op) {
  const Function& fn = *op.fn;
  std::ostringstream writes;
  bool any = false;
  for (const auto& a : fn.args) {
    any = true;
    std::string value = a.type == "Sink" ? "sink" : lower_camel(a.name);
    // The first handle is the object the method is called on.
    if (a.type == "App" && &a == &fn.args.front())
      value = "that";
    writes << "    w.write<" << wire_type(a.type) << ">(" << value << ");\n";
  }
  const std::string n = std::to_string(fn.number);
  std::ostringstream out;
  if (fn.call_class == "Stream") {
    out << "  return callStream(" << n << ", [&](ArgWriter& w, std::int64_t sink) {\n"
        << writes.str() << "  });\n";
  } else {
    const std::string lambda =
        any ? "[&](ArgWriter& w) {\n" + writes.str() + "  }" : std::string("[](ArgWriter&) {}");
    if (fn.call_class == "Sync")
      out << "  return callSync<" << wire_type(fn.result) << ">(" << n << ", " << lambda << ");\n";
    else
      out << "  return callNormal<" << wire_type(fn.result) << ">(" << n << ", "
          << (has_error_decoder(fn) ? "true" : "false") << ", " << lambda << ");\n";
  }
  return out.str();
}

// ------------------------------------------------------------- writing

const char* kBanner =
    "// Generated by app/bindings/generator from core/bridge/definition.hpp. Do not edit.\n";

void write_types(std::ostream& out) {
  out << kBanner << "#pragma once\n\n"
      << "#include <QByteArray>\n#include <QList>\n#include <QString>\n\n"
      << "#include <cstddef>\n#include <optional>\n#include <type_traits>\n#include <variant>\n\n"
      << "#include \"app/bindings/types.hpp\"\n#include \"app/bindings/values.hpp\"\n\n"
      << "namespace vel::app {\n\n"
      << "// The bridge definition this side was generated from; the core must report\n"
      << "// the same value.\ninline constexpr qint32 kBridgeContentHash = "
      << vel::bridge::definition_content_hash() << ";\n\n";
  for (const auto& e : kEnums) {
    out << "enum class " << e.name << " : qint32 {";
    for (std::size_t i = 0; i < e.values.size(); ++i)
      out << (i ? ", " : " ") << lower_first(e.values[i]);
    out << " };\n\ntemplate <>\nstruct EnumInfo<" << e.name << "> {\n"
        << "  static constexpr const char* kName = \"" << e.name << "\";\n"
        << "  static constexpr const char* kValues[] = {";
    for (std::size_t i = 0; i < e.values.size(); ++i)
      out << (i ? ", " : "") << '"' << lower_first(e.values[i]) << '"';
    out << "};\n  static constexpr std::size_t kCount = std::size(kValues);\n};\n\n";
  }
  auto write_fields = [&](const std::string& type, const std::vector<Field>& fields) {
    for (const auto& f : fields)
      out << "  " << ui_type(f.type) << " " << lower_camel(f.name) << "{};\n";
    out << "\n  bool operator==(const " << type << "&) const = default;\n\n"
        << "  // visit(type name, member, field name) for each field in wire order.\n"
        << "  template <class Visit>\n  static void fields([[maybe_unused]] Visit&& visit) {\n";
    for (const auto& f : fields) {
      const std::string member = lower_camel(f.name);
      out << "    visit(std::type_identity<" << wire_type(f.type) << ">{}, &" << type
          << "::" << member << ", \"" << member << "\");\n";
    }
    out << "  }\n";
  };
  for (const auto& r : kRecords) {
    out << "struct " << r.name << " {\n  static constexpr const char* kName = \"" << r.name
        << "\";\n\n";
    write_fields(r.name, r.fields);
    out << "};\n\n// The exclusive-or of the fields' hashes.\n"
        << "inline std::size_t qHash(const " << r.name << "& record, std::size_t seed = 0) {\n"
        << "  return values_detail::hashValue(record) ^ seed;\n}\n\n";
  }
  // Events: one struct per variant, then the union.
  for (const auto& e : kEvents) {
    const std::string type = "UiEvent_" + e.variant;
    out << "struct " << type << " {\n  static constexpr int kTag = " << e.index << ";\n"
        << "  static constexpr const char* kConstructor = \"" << lower_first(e.variant)
        << "\";\n\n";
    write_fields(type, e.fields);
    out << "};\n\n";
  }
  out << "// The events of the core's event stream: one of " << kEvents.size()
      << " variants, made by the\n// constructor named after it.\nclass UiEvent {\n public:\n"
      << "  using Variant = std::variant<";
  for (std::size_t i = 0; i < kEvents.size(); ++i)
    out << (i ? ", " : "") << "UiEvent_" << kEvents[i].variant;
  out << ">;\n\n  UiEvent() = default;\n"
      << "  template <class V>\n    requires std::is_constructible_v<Variant, V>\n"
      << "  UiEvent(V variant) : value_(std::move(variant)) {}\n\n";
  for (const auto& e : kEvents) {
    out << "  static UiEvent " << lower_first(e.variant) << "(";
    for (std::size_t i = 0; i < e.fields.size(); ++i)
      out << (i ? ", " : "") << ui_type(e.fields[i].type) << " " << lower_camel(e.fields[i].name);
    out << ") {\n    return UiEvent_" << e.variant << "{";
    for (std::size_t i = 0; i < e.fields.size(); ++i)
      out << (i ? ", " : "") << "std::move(" << lower_camel(e.fields[i].name) << ")";
    out << "};\n  }\n";
  }
  out << "\n  // The variant's index on the wire.\n"
      << "  [[nodiscard]] int tag() const { return static_cast<int>(value_.index()); }\n"
      << "  [[nodiscard]] const Variant& value() const { return value_; }\n"
      << "  template <class V>\n  [[nodiscard]] const V* as() const { return "
         "std::get_if<V>(&value_); }\n"
      << "  // \"UiEvent.messageDeleted(channel: 5, id: 77)\".\n"
      << "  [[nodiscard]] QString toString() const;\n\n"
      << "  bool operator==(const UiEvent&) const = default;\n\n private:\n  Variant "
         "value_;\n};\n\n"
      << "std::size_t qHash(const UiEvent& event, std::size_t seed = 0);\n\n"
      << "}  // namespace vel::app\n";
}

void write_declarations(std::ostream& api, std::ostream& app, std::ostream& statics,
                        std::ostream& free) {
  for (auto* out : {&api, &app, &statics, &free})
    *out << kBanner;
  for (const auto& op : operations()) {
    const std::string comment = "// " + std::to_string(op.fn->number) + " " + op.fn->name + "\n";
    api << comment << result_type(op) << " " << op.api_method << "("
        << param_list(op, op.form == Form::Method) << ");\n";
    switch (op.form) {
      case Form::Method:
        app << comment << result_type(op) << " " << op.member << "(" << param_list(op, false)
            << ") const;\n";
        break;
      case Form::Static:
        statics << comment << "static " << result_type(op) << " " << op.member << "("
                << param_list(op, false) << ");\n";
        break;
      case Form::Free:
        free << comment << result_type(op) << " " << op.member << "(" << param_list(op, false)
             << ");\n";
        break;
      case Form::InitializerOnly:
        break;
    }
  }
}

void write_definitions(std::ostream& out) {
  out << kBanner << "#include <QFuture>\n\n#include <memory>\n\n"
      << "#include \"app/bindings/api.hpp\"\n#include \"app/bindings/call.hpp\"\n\n"
      << "namespace vel::app {\n\n"
      << "QString UiEvent::toString() const {\n  return std::visit(\n      [](const auto& v) {\n"
      << "        QString out = QStringLiteral(\"UiEvent.\") + QLatin1String(v.kConstructor) + "
         "QLatin1Char('(');\n"
      << "        values_detail::describeFields(out, v);\n"
      << "        return out + QLatin1Char(')');\n      },\n      value_);\n}\n\n"
      << "std::size_t qHash(const UiEvent& event, std::size_t seed) {\n"
      << "  return std::visit(\n      [&](const auto& v) {\n"
      << "        std::size_t h = ::qHash(v.kTag) ^ seed;\n"
      << "        std::decay_t<decltype(v)>::fields(\n"
      << "            [&](auto, auto member, const char*) { h ^= "
         "values_detail::hashValue(v.*member); });\n"
      << "        return h;\n      },\n      event.value());\n}\n\n";
  for (const auto& op : operations()) {
    out << "// " << op.fn->number << " " << op.fn->name << "\n"
        << result_type(op) << " VelLibApiImpl::" << op.api_method << "("
        << param_list(op, op.form == Form::Method) << ") {\n"
        << api_body(op) << "}\n\n";
    const std::string forward =
        "VelLib::api()." + op.api_method + "(" + arg_names(op, op.form == Form::Method) + ");\n";
    switch (op.form) {
      case Form::Method:
        out << result_type(op) << " MessengerAppImpl::" << op.member << "(" << param_list(op, false)
            << ") const {\n  return " << forward << "}\n\n";
        break;
      case Form::Static:
        out << result_type(op) << " MessengerApp::" << op.member << "(" << param_list(op, false)
            << ") {\n  return " << forward << "}\n\n";
        break;
      case Form::Free:
        out << result_type(op) << " " << op.member << "(" << param_list(op, false)
            << ") {\n  return " << forward << "}\n\n";
        break;
      case Form::InitializerOnly:
        break;
    }
  }
  out << "}  // namespace vel::app\n";
}

bool write_file(const std::string& path, const std::string& text) {
  // Unchanged files are left alone, so that their dependants do not rebuild.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream old;
  old << in.rdbuf();
  if (in && old.str() == text)
    return true;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: generate_bindings OUTPUT_DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  std::ostringstream types, api, app, statics, free, defs;
  write_types(types);
  write_declarations(api, app, statics, free);
  write_definitions(defs);
  const bool ok = write_file(dir + "/ui_types.gen.hpp", types.str()) &&
                  write_file(dir + "/api_methods.gen.inc", api.str()) &&
                  write_file(dir + "/app_members.gen.inc", app.str()) &&
                  write_file(dir + "/app_statics.gen.inc", statics.str()) &&
                  write_file(dir + "/functions.gen.inc", free.str()) &&
                  write_file(dir + "/api.gen.cpp", defs.str());
  if (!ok) {
    std::cerr << "generate_bindings: cannot write into " << dir << "\n";
    return 1;
  }
  return 0;
}
