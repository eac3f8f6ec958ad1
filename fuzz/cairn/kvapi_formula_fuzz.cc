// Formulas from databases: the parser on any text, and the evaluator, with
// its bounds, on a small document for every formula that parses.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/cairn/formula_eval.h"

namespace {

// Parses the input as a formula and, if that works, evaluates it against a document held in a map,
// with a text, a number and a list to read. The document is built anew for each input, so fields
// one formula sets never reach the next. A failure at either stage must come with a message.
class FuzzDocument : public kvapi::FormulaDocument {
 public:
  FuzzDocument() {
    fields_["Form"] = kvapi::FormulaValue::Text("Memo");
    fields_["Count"] = kvapi::FormulaValue::Number(3);
    kvapi::FormulaValue list;
    list.texts = {"a", "b", "c"};
    fields_["Tags"] = list;
  }
  bool GetField(std::string_view name, kvapi::FormulaValue* out) const override {
    auto it = fields_.find(std::string(name));
    if (it == fields_.end()) return false;
    *out = it->second;
    return true;
  }
  bool SetField(std::string_view name, const kvapi::FormulaValue& value) override {
    // Bounds the map at 65 fields: the three initial ones and 62 new names. After that even a
    // write to an existing field is refused.
    if (fields_.size() > 64) return false;
    fields_[std::string(name)] = value;
    return true;
  }
  CairnTime Created() const override { return CairnTime{{0, 0x00E00000}}; }
  CairnTime Modified() const override { return CairnTime{{0, 0x00E10000}}; }
  bool IsResponse() const override { return false; }

 private:
  std::map<std::string, kvapi::FormulaValue> fields_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kvapi::Formula formula;
  kvapi::FormulaError error;
  if (!formula.Parse(text, &error)) {
    // An offset equal to size is allowed, since an error may lie at the end of the text.
    if (error.offset > size || error.message.empty()) __builtin_trap();
    return 0;
  }
  FuzzDocument doc;
  kvapi::FormulaEnv env;
  env.user_name = "CN=Fuzz/O=Test";
  kvapi::FormulaValue result;
  bool selected = false;
  if (!formula.Evaluate(doc, env, &result, &selected, &error) && error.message.empty()) __builtin_trap();
  return 0;
}
