// The formula language subset that databases carry in their designs: view
// selection and column formulas, field default values, hide-when and
// replication formulas.
//
// A formula is statements separated by ';': an expression, "SELECT expr",
// "FIELD name := expr" (writes an item of the document the formula runs on),
// or "name := expr" (a temporary). Expressions: field names, "text" and
// {text} constants, numbers, [keyword] texts, lists joined with ':', the
// operators ! - * / + - = != <> < > <= >= & |, and the functions
// @All @True @False @Yes @No @Now @Today @Yesterday @Tomorrow @Modified
// @Created @UpperCase @LowerCase @UserName @V3UserName @IsNewDoc
// @IsDocBeingEdited @IsDocBeingLoaded @IsResponseDoc @Text and @Command (its
// arguments are parsed, the command is never run). Anything else is a
// FormulaError with its offset.
//
// Evaluation is bounded: a parse nests at most kFormulaMaxDepth, a run takes
// at most kFormulaMaxSteps steps and builds values of at most
// kFormulaMaxBytes; and it sees only the FormulaDocument it is given.
#ifndef PLATFORM_CAIRN_FORMULA_EVAL_H_
#define PLATFORM_CAIRN_FORMULA_EVAL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cairn/cairn_types.h"

namespace kvapi {

inline constexpr int kFormulaMaxDepth = 64;
inline constexpr uint32_t kFormulaMaxSteps = 100000;
inline constexpr size_t kFormulaMaxBytes = 1u << 20;
inline constexpr size_t kFormulaMaxText = 32768;  // bytes of formula text

// A formula value: a list of texts, numbers or times (never mixed).
struct FormulaValue {
  enum class Kind { kText, kNumber, kTime };
  Kind kind = Kind::kText;
  std::vector<std::string> texts;
  std::vector<double> numbers;
  std::vector<CairnTime> times;

  static FormulaValue Text(std::string s);
  static FormulaValue Number(double n);
  static FormulaValue Time(CairnTime t);
  size_t size() const;
  // True when the value is a number list whose first entry is not 0, or a
  // text whose first entry is "1" (how a formula's truth is read).
  bool IsTrue() const;
  // The value as one text: list entries joined with "; ".
  std::string ToText() const;
};

// What a formula may see and change: the one document it runs on.
class FormulaDocument {
 public:
  virtual ~FormulaDocument() = default;
  // The item `name` (any case); false when the document has none.
  virtual bool GetField(std::string_view name, FormulaValue* out) const = 0;
  // Writes an item; false when the document cannot be written.
  virtual bool SetField(std::string_view name, const FormulaValue& value) = 0;
  virtual CairnTime Created() const = 0;
  virtual CairnTime Modified() const = 0;
  virtual bool IsResponse() const = 0;
};

// Run-time facts that are not the document's.
struct FormulaEnv {
  std::string user_name;  // "CN=Name/O=Org" or a plain name
  bool is_new_doc = false;
  bool is_being_edited = false;
  bool is_being_loaded = false;
};

struct FormulaError {
  size_t offset = 0;
  std::string message;
};

struct FormulaNode;

// A parsed formula, reusable across documents.
class Formula {
 public:
  Formula();
  ~Formula();
  Formula(Formula&&) noexcept;
  Formula& operator=(Formula&&) noexcept;

  // Parses `text`. On failure returns false with *error set.
  bool Parse(std::string_view text, FormulaError* error);
  // Runs the formula on `doc`. *result gets the value of the last statement
  // (for SELECT, its condition). *selected is the SELECT condition, or true
  // when the formula has no SELECT. False with *error when a bound is hit or
  // a value has the wrong kind.
  bool Evaluate(FormulaDocument& doc, const FormulaEnv& env, FormulaValue* result, bool* selected,
                FormulaError* error) const;
  bool has_select() const { return has_select_; }

 private:
  std::vector<std::unique_ptr<FormulaNode>> statements_;
  bool has_select_ = false;
};

}  // namespace kvapi

#endif  // PLATFORM_CAIRN_FORMULA_EVAL_H_
