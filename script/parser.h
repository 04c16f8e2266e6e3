// The script interpreter. A Parser loads one script file into a compact
// pre-processed text and executes that text in place: its cursor and its
// control stacks are positions in the text. Beside it, a compiled form made
// once when the script is loaded (expressions, statements, loops and runs
// of statements as lists of steps, subroutines with frames of their own)
// runs what it can take without the text, and gives up to the text, with
// nothing changed, wherever it would answer otherwise. Control scripts
// (".qcs") run once in window mode on a thread of their own; scaling
// algorithms (".qsa") run in embedded mode on the main thread, again from
// the top each time their owner needs a value.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include "script/script_host.h"

class Gadget;

// 0: a control script on its own thread; 1: a scaling algorithm on the main
// thread, whose outer declarations run once so their values live from run
// to run.
enum ScriptMode : uint8_t { smWindow = 0, smEmbedded = 1 };

enum ScriptFlags : uint32_t {
  sfStop = 1,    // stop requested (runner window)
  sfHalted = 2,  // Halt Script; cleared by Continue
  sfError = 4,
  sfExited = 8,   // a window-mode script has ended
  sfShow = 0x10,  // the runner window restores itself
};

enum CharClass : uint8_t {
  ccLetter = 1,
  ccDigit = 2,
  ccIdent = 4,  // letters, digits, '_' and '$'
  ccBlank = 8,  // blank, LF, CR, tab
  ccHex = 0x10,
  ccOperator = 0x20,  // "+-=*/%<>&|!~^"
};
extern uint8_t CharClasses[256];
void BuildCharClasses();

// The byte written in place of the blank after a type word. The top bit is
// always set, so it can never be a character of the script.
enum DeclFlags : uint8_t {
  dfMarker = 0x80,
  dfConst = 1,
  dfUnsigned = 2,
  dfStatic = 4,  // persistent ("static", "nonvolatile")
  dfPointer = 8,
  dfTypedef = 0x10,
  dfSubroutine = 0x20,
  dfKept = 0x40,  // ran in an earlier run: skipped from now on
};

enum SymbolType : uint8_t {
  stNone = 0,
  stSubroutine = 1,
  stChar = 2,
  stBool = 3,
  stInt = 4,
  stDouble = 5,
  stCharArray = 6,
  stBoolArray = 7,
  stIntArray = 8,
  stDoubleArray = 9,
  stEnum = 10,
  stStruct = 11,
  stStructArray = 12,
};

// Storage of an array, a struct record or a memory block. Its handle is the
// number that stands for it in expressions (array references, block handles).
struct ScriptBlock {
  int64_t handle = 0;
  std::vector<uint8_t> bytes;
};

struct ScriptSymbol {
  std::string name;       // at most 32 characters; empty when released
  uint8_t declFlags = 0;  // DeclFlags of its declaration
  SymbolType type = stNone;
  int32_t blockLevel = 0;
  bool reference = false;  // storage belongs to another symbol or to a memory block
  int32_t dim1 = 0;        // 0 and 0 for scalars; 1 and n for one dimension
  int32_t dim2 = 0;
  int32_t subStart = 0;                  // "(" of the parameter list
  int32_t subEnd = 0;                    // closing brace of the body
  std::shared_ptr<ScriptBlock> storage;  // own storage
  std::weak_ptr<ScriptBlock> shared;     // storage of a reference
  double value = 0;                      // value of a scalar
};

inline bool IsScalarType(SymbolType type) { return type >= stChar && type <= stDouble; }
inline bool IsArrayType(SymbolType type) { return type >= stCharArray && type <= stDoubleArray; }

// Toward zero, then the low 32 bits as a two's-complement integer; NaN and
// infinities give 0.
int32_t WrapToInt32Slow(double value);
__attribute__((always_inline)) inline int32_t WrapToInt32(double value) {
  if (value > -2147483648.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  return WrapToInt32Slow(value);
}

class Parser {
 public:
  static constexpr int kLoadBufferSize = 50000;
  static constexpr int kMaxSymbols = 500;  // 499 in use at most
  static constexpr int kMaxWhile = 19;
  static constexpr int kMaxSwitch = 4;
  static constexpr int kMaxNameLength = 32;
  static constexpr int kMaxIncludeName = 128;
  static constexpr int kMaxArrayElements = 10000;
  static constexpr int kStructRecordSize = 1000;
  static constexpr int kCharArrayDefault = 80;
  static constexpr int kMaxParameters = 8;
  static constexpr int kPrintBufferSize = 256;
  // Guards against scripts that would exhaust the process. Expressions nest
  // at most this deep within one subroutine call.
  static constexpr int kMaxNesting = 400;
  // Calls and expressions nest as deep as the thread's stack allows less
  // this much, kept for what one step does below the deepest check (an
  // error report takes a few kilobytes, in a sanitizer build too); the rest
  // is headroom for built-ins that reach the windows from the main thread,
  // and covers the gap the kernel keeps below a growing main-thread stack.
  static constexpr size_t kStackReserve = 1u << 20;
  static constexpr int64_t kMemoryLimit = 64ll << 20;  // arrays and blocks of one script
  static constexpr int kMaxBlocks = 4096;
  static constexpr int64_t kEmbeddedStatementBudget = 2000000;

  explicit Parser(ScriptHost* host = nullptr);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Loads the file (relative to the program folder) inside the wrapper text.
  // A problem is reported as a script error and leaves the error flag set.
  bool Load(const std::string& fileName, ScriptMode mode);
  // Embedded mode: runs the text from the top; NaN after an error, else the
  // value of `result`.
  double Run(int channel);
  // Executes statements from the cursor; gives the return value.
  double Execute();
  // Saves the persistent variables, then releases everything.
  void Clear();

  // State owners and the runner window read.
  const std::string& ScriptName() const;
  ScriptMode Mode() const { return mode_; }
  uint32_t Flags() const { return flags_.load(); }
  void SetFlags(uint32_t bits) { flags_.fetch_or(bits); }
  void ClearFlags(uint32_t bits) { flags_.fetch_and(~bits); }
  bool HasError() const { return (flags_.load() & sfError) != 0; }
  int Channel() const { return channel_; }
  // The instrument the script belongs to, and its handle for the host.
  Gadget* Owner() const { return owner_; }
  ScriptGadget OwnerHandle() const { return ownerHandle_; }
  void SetOwner(Gadget* owner, ScriptGadget handle) {
    owner_ = owner;
    ownerHandle_ = handle;
  }
  ScriptGadget& InstrumentCursor() { return top_->instrumentCursor_; }
  AlarmAnswer& AnswerCell() { return top_->answer_; }
  char* PrintBuffer() { return printBuffer_; }
  Parser* Parent() const { return parent_; }
  Parser& Top() const { return *top_; }
  ScriptHost& Host() const { return *host_; }
  double ReturnValue() const { return returnValue_; }
  // Statements one run may execute (0: no limit); embedded mode starts with
  // kEmbeddedStatementBudget, window mode without limit.
  void SetStatementBudget(int64_t perRun) { top_->budget_ = perRun; }
  int64_t StatementBudget() const { return top_->budget_; }
  // What is left of this run's budget.
  int64_t StatementsLeft() const { return top_->budgetLeft_; }
  // Expressions are evaluated in their compiled form where they have one
  // (the default); off, only from the text, as the reference the compiled
  // form is compared with.
  void SetCompiled(bool on) { top_->compiled_ = on; }
  bool Compiled() const { return top_->compiled_; }
  // The pre-processed text (without its closing NUL bytes).
  std::string_view Text() const { return std::string_view(buf_ ? buf_ : "", len_); }

  // Argument readers for built-ins, at the cursor.
  int Cursor() const { return cur_; }
  void SetCursor(int position) { cur_ = position; }
  char Peek(int offset = 0) const { return At(cur_ + offset); }
  bool Accept(char c);
  bool AcceptText(std::string_view text);
  double ParenArgument();
  double Expression();
  std::string TextArgument();
  // Reports a script error at the cursor (once; sets error and show).
  void ReportError(const std::string& message);
  void Print(const std::string& line);

  // Symbols.
  int SymbolCount() const { return count_; }
  ScriptSymbol& Symbol(int index) { return (*table_)[index]; }  // 0..SymbolCount()-1
  ScriptSymbol* FindSymbol();                                   // the name at the cursor
  ScriptSymbol* FindSymbolNamed(std::string_view name);
  ScriptSymbol* ArrayByReference(double reference);
  int64_t ElementCount(const ScriptSymbol& symbol);  // 0 for scalars and unbound pointers
  double ReadElement(const ScriptSymbol& symbol, int64_t element);
  void AssignElement(ScriptSymbol& symbol, int64_t element, double value);
  // ReadElement of an element from 0 up; false, nothing read, when it is
  // past the array's end (ElementCount).
  bool ReadElementInRange(const ScriptSymbol& symbol, int64_t element, double& value);
  // Char arrays: at most count - 1 characters and a NUL.
  bool StoreText(ScriptSymbol& symbol, std::string_view text);
  std::string ArrayText(const ScriptSymbol& symbol);

  // Memory blocks (malloc, calloc, new), owned by the top-level Parser.
  int64_t NewBlock(int64_t bytes);  // handle, 0 when refused
  ScriptBlock* FindBlock(double handle);
  bool FreeBlock(double handle);

  // Persistent-variable buffer (contents of the NvsFile as first read).
  bool& NvsLoaded() { return top_->nvsLoaded_; }
  std::string& NvsBuffer() { return top_->nvsBuffer_; }
  void LoadNonVolatile(int symbol);
  void SaveNonVolatiles();

 private:
  // Entries of the control stacks are written whole when pushed, so the
  // stacks are not cleared when a Parser (one per subroutine call) is made.
  struct Loop {
    int cond;  // "(" of the condition
    int body;  // "{" of the body
    int end;   // closing brace of the body
    int step;  // step of a for loop, run by continue; -1 none
    int level;
    int switchDepth;
  };
  struct Switch {
    int caseStart;
    int breakPos;
    int end;
    int level;
    int whileDepth;
  };
  // What the first execution learnt about a position of the text, so later
  // passes do not read it again. The text never changes but for the
  // declaration bytes; the symbol a name gives is found through its name's
  // number (see Program::heads).
  struct NameAtom {
    int32_t length = -1;  // of the identifier; -1: not read yet
    int32_t flat = -1;    // flat expression starting here; -1: not tried, -2: none
    int32_t nameId = -2;  // in Program::heads; -1: no name a symbol can have, -2: not read yet
  };
  struct NumberAtom {
    double value = 0;
    int32_t length = -1;  // of the number's text; -1: not read yet
  };
  // An expression of numbers and plain variables joined by binary operators,
  // read once from the text: each operand with the operator after it (0 at
  // the end). It is evaluated without going through the text again, and
  // whenever that would differ from the text's evaluation (a name that is
  // no plain scalar, a NaN, a division by zero, any error) the text is
  // evaluated instead.
  struct FlatOperand {
    double number = 0;
    int32_t name = -1;  // text position of the name; -1 for a number
    // A flat expression in Program::flats: in parentheses when there is no
    // name, else the index of the array element the name gives.
    int32_t sub = -1;
    uint32_t op = 0;
    uint8_t level2 = 0;  // the level-2 operator's kind + 1; 0: none
    bool term = false;   // the operator belongs to the level-1 chain
    // The plain scalar the name gave when resolved at this generation and
    // count; none when it gave no symbol or another kind.
    uint64_t generation = 0;
    int32_t count = 0;
    ScriptSymbol* symbol = nullptr;
  };
  struct FlatExpression {
    int32_t first = 0;    // in Program::operands
    int32_t end = 0;      // text position after it
    int32_t depth = 0;    // evaluation nesting the text would need
    int8_t step = 0;      // +1 / -1: the whole expression is name++ / name--
    uint32_t assign = 0;  // an assignment operator: target "op" flat expression
    int32_t target = -1;  // the assigned name, in Program::operands
    int32_t right = -1;   // the flat expression of the right side
  };
  // An expression compiled from the text once: a tree of operations whose
  // names are resolved to symbols once per state of the table (as flat
  // operands are), evaluated without reading the text. It has no effect but
  // its final store, so whenever its evaluation would differ from the
  // text's (a name that gives no plain scalar or array, a NaN read, a
  // division by zero, an index out of range, any error) it gives up before
  // anything is stored and the text evaluates the expression instead.
  enum CompiledKind : uint8_t {
    ckNumber,
    ckScalar,   // name: the scalar's value
    ckElement,  // name[left]
    ckNegate,
    ckNot,
    ckComplement,
    ckMultiply,
    ckDivide,
    ckModulo,
    ckShiftLeft,
    ckShiftRight,
    ckLocal,      // a parameter of a subroutine run natively: its frame slot
    ckElementAt,  // name[operand + offset]: count the operand's kind (ckNumber, ckScalar, ckLocal),
                  // number its value or its name or slot
    ckCall,       // a subroutine run natively, its arguments on the stack
    ckEnd,
    ckLevel2,  // left op right: ckLevel2 + the Level2Op
  };
  // A node of the tree as read; the tree is then laid out as operations in
  // evaluation order on a stack of values.
  struct CompiledNode {
    uint8_t kind = ckNumber;
    int32_t left = -1;   // child node; for a name, its index in the expression's names
    int32_t right = -1;  // child node; for an element, its index
    double number = 0;
  };
  struct CompiledOperation {
    uint8_t kind = ckEnd;
    uint8_t count = 0;  // arguments of a call
    uint8_t shape = 0;  // first of an expression: 1 one operand, 2 two and an operator; 0 any other
    int8_t offset = 0;  // ckElementAt: added to its operand
    int32_t name = 0;   // in the expression's names; a frame slot; the subroutine called
    double number = 0;
  };
  struct alignas(64) CompiledName {  // a power of two, so a name is found by a shift
    int32_t pos = 0;                 // in the text
    bool array = false;              // an array is wanted, else a plain scalar
    int32_t native = -1;             // the name calls this subroutine, run natively
    // An array's own elements as found when a loop program started, good
    // while Program::runStamp is stamp (never stamped without elements).
    uint8_t* data = nullptr;
    int64_t elements = 0;
    uint64_t stamp = 0;
    uint8_t size = 0;  // of an element: 1 (char, bool), 4 (int) or 8 (double)
    ScriptSymbol* symbol = nullptr;
  };
  struct CompiledExpression {
    int32_t first = 0;      // its operations in Program::operations, ended by ckEnd
    int32_t index = -1;     // the operations of the target's element index; -1 a scalar
    int32_t firstName = 0;  // in Program::compiledNames
    int32_t nameCount = 0;
    int32_t end = 0;      // text position after it
    int32_t depth = 0;    // evaluation nesting the text would need
    uint32_t assign = 0;  // an assignment operator; the target is name 0
    int8_t step = 0;      // +1 / -1: the whole expression is name 0 ++ / --
    // The names as resolved at this generation and count; usable: each
    // gives the kind of symbol wanted.
    uint64_t generation = 0;
    int32_t count = -1;
    bool usable = false;
    bool calls = false;  // it calls subroutines, which count statements
    // How it runs, chosen once when compiled so a run dispatches once.
    // cmBinary: a value of two operands and an operator, the commonest condition.
    enum Mode : uint8_t { cmValue, cmBinary, cmCalls, cmPlainStore, cmElementStore, cmAssign, cmStep };
    Mode mode = cmValue;
  };
  struct CompileState;
  // A statement compiled from the text once: an expression statement, or
  // an if or a loop whose condition is compiled and whose braces are found.
  // csKept: a declaration, passed over once it is kept; csExit: exit(value).
  enum CompiledStepKind : uint8_t { csExpression, csIf, csWhile, csFwl, csKept, csExit };
  struct CompiledStep {
    CompiledStepKind kind = csExpression;
    int32_t pos = 0;          // where the statement starts
    int32_t expression = -1;  // the statement's, or the condition's, in Program::compiled
    int32_t open = 0;         // "(" of the condition
    int32_t body = 0;         // "{" of the body
    int32_t end = 0;          // its closing brace
    int32_t elseBody = -1;    // "{" of an else that follows; -1 none
    int32_t elseEnd = -1;     // its closing brace
    // The statements of the body (and of the else), each a step, in
    // Program::items; first -1 where the body holds any other statement,
    // and the text then reads it.
    int32_t first = -1, count = 0;
    int32_t elseFirst = -1, elseCount = 0;
  };
  // How a run of compiled steps ended: all done, the text to go on from the
  // cursor, or the run to end (a check before a statement said so).
  enum StepsOutcome : uint8_t { soDone, soText, soStop };

  // A subroutine run natively: its body compiled once into steps over a
  // frame of its parameters, each step counting the statements the text
  // would count for it. It stores nothing but into its frame, so whenever
  // a call would differ from the text's (an error, the budget spent, calls
  // too deep, a stop asked for) the expression that made the outermost
  // call gives up with nothing changed but the budget, which is put back,
  // and the text runs it.
  enum NativeStepKind : uint8_t { nsJump, nsExpression, nsIf, nsReturn, nsEnd };
  struct NativeStep {
    NativeStepKind kind = nsJump;
    int32_t expression = -1;  // in Program::compiled; -1: a return without a value
    int32_t next = 0;         // a jump's target; where an if goes when false
    int32_t cost = 0;         // statements counted: when it runs, or an if taken
    int32_t falseCost = 0;    // statements an if counts when not taken
  };
  struct NativeSub {
    std::string_view name;
    int32_t formalStart = 0;  // "(" of its parameters
    int32_t body = 0;         // "{" of its body
    int32_t end = 0;          // its closing brace
    int32_t params = 0;
    bool ok = false;
    std::vector<NativeStep> steps;
    std::vector<int32_t> callees;  // subroutines its body calls
    std::vector<int32_t> reach;    // itself and every subroutine it may call
  };

  // A loop whose body is compiled steps throughout, or a run of compiled
  // statements, as one flat list: each step counts the statements the text
  // counts for it (one, or an expression statement and its ";") and knows
  // where the text takes over if it gives up (its position, block level and
  // innermost loop), so the cursor and the loop stack are written only then.
  enum LoopStepKind : uint8_t { lsCharge, lsExpression, lsStep, lsIf, lsJump, lsLoop, lsBack, lsKept, lsExit, lsEnd };
  struct LoopStep {
    LoopStepKind kind = lsCharge;
    int16_t level = 0;        // block level, from the outer loop's
    int16_t loop = 0;         // innermost loop, in LoopProgram::loops
    int32_t expression = -1;  // in Program::compiled
    int32_t next = 0;         // where an if or a loop goes when false; a back edge's body; an expression's ";"
    int32_t pos = 0;          // where the text takes over
  };
  struct LoopProgram {
    std::vector<LoopStep> steps;
    std::vector<Loop> loops;  // their levels from the outer loop's
    std::vector<int16_t> parents;
    std::vector<int32_t> expressions;  // every one the steps evaluate
    std::vector<int32_t> arrays;       // those of them that name arrays
    int32_t depth = 0;                 // of the deepest expression
    bool ok = true;
    int32_t after = -1;  // a run of statements, not a loop: where it ends
  };

  // A formal parameter of a subroutine as read from its list.
  struct Formal {
    int32_t flagPos = -1;  // of its flag byte; -1: none
    int32_t namePos = 0;
    int32_t nameLength = 0;
    SymbolType type = stNone;  // scalar type, of the elements when array
    uint8_t flags = dfMarker;  // the flag byte when read
    bool array = false;
    char after = ')';  // "," or ")" after it; 0: neither
  };
  // A formal list as far as it is well formed.
  struct FormalList {
    std::vector<Formal> items;
    int32_t body = 0;                                    // after its ")"
    const char* error = nullptr;                         // what is wrong with the parameter after the items
    std::vector<std::pair<int32_t, uint8_t>> flagBytes;  // of the parameters read, as read
  };
  // A file the text came from; the first is the wrapper text.
  struct SourceFile {
    std::string name;
    std::string text;  // as read
  };
  struct Program {
    std::string text;  // pre-processed text and NUL bytes
    // Per text position: the file (index into sources) and line it came
    // from, as file << kLineBits | line; line 0 for the wrapper.
    std::vector<int32_t> lines;
    std::vector<SourceFile> sources;
    int length = 0;
    std::vector<int32_t> match;                 // partner of each bracket, or -1
    std::vector<std::pair<int, int>> forSteps;  // "fwl" position -> step position
    // Filled on first use, one entry per text position.
    std::vector<NameAtom> names;
    std::vector<NumberAtom> numbers;
    std::vector<uint8_t> statements;     // statement kind + 1; 0: not known
    const void* statementSet = nullptr;  // built-in set the kinds were found with
    std::vector<FlatOperand> operands;
    std::vector<FlatExpression> flats;
    // Per text position: its compiled expression in compiled + 1; 0: not
    // compiled yet, -1: none.
    std::vector<int32_t> compiledAt;
    std::vector<CompiledExpression> compiled;
    std::vector<CompiledOperation> operations;
    std::vector<CompiledName> compiledNames;
    // Per text position: its compiled statement in steps + 1; 0: not
    // compiled yet, -1: none (the text runs it).
    std::vector<int32_t> stepAt;
    std::vector<CompiledStep> steps;
    std::vector<int32_t> items;     // bodies' statements, as steps
    const void* stepSet = nullptr;  // built-in set the statements were compiled with
    // Per text position of a subroutine's "(": its formal list in formals
    // + 1; 0: not read.
    std::vector<int32_t> formalAt;
    std::vector<FormalList> formals;
    // A look-up depends only on the symbols below the count it was made at,
    // and of those only on what each slot's shape (name, type, flags) is. A
    // slot's shape is compared with the one it had when last changed, so a
    // call that binds the same parameters again, or a block that declares
    // the same locals again, keeps every look-up made before; releasing the
    // top of the table changes nothing that is still visible.
    struct SlotShape {
      std::string name;
      SymbolType type = stNone;
      uint8_t declFlags = 0;
    };
    uint64_t generation = 1;  // counts changes of a slot's shape
    // Per count: the generation of the last change of a slot below it.
    std::vector<uint64_t> changedBelow = std::vector<uint64_t>(kMaxSymbols + 1, 1);
    std::vector<SlotShape> shapes = std::vector<SlotShape>(kMaxSymbols);
    uint64_t runStamp = 1;          // counts loop programs started and ended
    std::vector<int32_t> keptEnds;  // per position of a kept declaration: after its end; 0 not found yet
    std::vector<NativeSub> natives;
    // Per compiled step: its loop program + 1; 0: not built, -1: none.
    std::vector<int32_t> loopProgramAt;
    // Per text position: the run of compiled statements from there in
    // loopPrograms + 1; 0: not built, -1: none.
    std::vector<int32_t> runAt;
    std::deque<LoopProgram> loopPrograms;  // kept in place while one runs
    std::unordered_map<std::string_view, int32_t> nativeNames;
    const void* nativeSet = nullptr;     // built-in set the native bodies were compiled with
    std::vector<int32_t> calleesOfLast;  // of the expression compiled last
    int32_t watched = 0;                 // highest count a look-up was kept for
    // Every symbol in use is linked under its name, the latest on top, so a
    // look-up needs no search of the table, at any call depth. Names are
    // views of the text.
    std::unordered_map<std::string_view, int32_t> nameIds;
    std::vector<int32_t> heads;  // per name: the latest slot of that name; -1 none
    std::vector<int32_t> slotNames = std::vector<int32_t>(kMaxSymbols, -1);  // per slot: its name; -1 unlinked
    std::vector<int32_t> slotBelow = std::vector<int32_t>(kMaxSymbols, -1);  // per slot: the one it hides
  };
  // An operator token: up to three characters packed, or kLongOperator.
  struct Operator {
    uint32_t code = 0;
    char last = 0;
  };
  struct MemoryAccount {
    int64_t used = 0;
  };
  class NestGuard;
  class CallGuard;

  // The thread's stack is used up but for kStackReserve and the given bytes.
  bool StackLow(size_t more = 0) const {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < top_->stackLimit_ + more;
  }

  Parser(Parser& caller, int bodyStart, int bodyEnd, int symbolCount);
  // Makes this Parser the frame of a call from caller, as new.
  void BecomeCallee(Parser& caller, int bodyStart, int bodyEnd, int symbolCount);

  // Text access.
  char At(int i) const { return (i >= 0 && i < len_) ? buf_[i] : '\0'; }
  int Match(int i) const;
  bool MatchWord(int pos, std::string_view word) const {
    return TextAt(pos, word) && !(CharClasses[static_cast<uint8_t>(At(pos + static_cast<int>(word.size())))] & ccIdent);
  }
  bool TextAt(int pos, std::string_view text) const {
    if (pos < 0 || static_cast<size_t>(pos) + text.size() > static_cast<size_t>(len_)) return false;
    for (size_t i = 0; i < text.size(); ++i)
      if (buf_[static_cast<size_t>(pos) + i] != text[i]) return false;
    return true;
  }
  std::string_view IdentAt(int pos) const;
  // After the name, type or flags of a symbol may have changed.
  void SlotChanged(const ScriptSymbol& symbol);
  // A look-up kept at this generation and count still holds.
  bool LookupValid(uint64_t generation, int32_t count) const {
    return count == count_ && program_->changedBelow[static_cast<size_t>(count)] <= generation;
  }
  int SkipString(int pos) const;  // from a quote to after its closing quote
  template <class Found>
  int ScanOutsideStrings(int pos, Found&& found) const;
  int FindStatementEnd(int pos) const;
  int FindSubroutineEnd(int open) const;
  int StepFor(int keywordPos) const;

  // Loading.
  static constexpr int kLineBits = 20;
  static constexpr int32_t kLineMask = (1 << kLineBits) - 1;
  // lines gets the line code (file << kLineBits | line) of each character
  // written.
  std::string StripComments(const std::string& in, int32_t file, std::vector<int32_t>& lines);
  bool ExpandIncludes(std::string& buf);
  bool Preprocess(std::string& s);
  bool RewriteFor(std::string& s, std::vector<std::pair<int, int>>& steps);
  bool BraceBody(std::string& s, int afterHead);
  bool RewriteNumber(const std::string& s, size_t& i, std::string& out);
  void BuildMatchTable();
  void ReportErrorAt(std::string_view text, int pos, const std::string& message);
  // Where a position of the text (the program's, or the one being loaded)
  // came from: "line 3", "line 3 of lib.h" for an included file, "" for the
  // wrapper; and that line of the file as written.
  static constexpr size_t kShownLineLength = 100;
  int32_t LineCodeAt(std::string_view text, int pos) const;
  const std::vector<SourceFile>& Sources(std::string_view text) const;
  std::string LineName(std::string_view text, int pos) const;
  std::string LineText(std::string_view text, int pos) const;

  // Statements. Before each: false when the run is to end; the usual case
  // (no error, nothing asked of the runner) is taken inline.
  bool BeforeStatement() {
    Parser& top = *top_;
    if ((flags_.load() & sfError) || (top.flags_.load() & (sfHalted | sfStop))) return BeforeStatementChecks();
    if (top.budget_ > 0 && --top.budgetLeft_ < 0) return BudgetSpent();
    return true;
  }
  bool BeforeStatementChecks();
  bool BudgetSpent();
  bool CloseBrace();
  void LoopAgain();
  void RunStatement();
  int StatementKind(int pos);
  int ReadStatementKind(int pos);
  double Condition(int& afterParen);
  void StIf();
  void StElse();
  void StWhile(int keywordPos);
  void StSwitch();
  void StCase();
  void StBreak(int keywordPos);
  void StContinue();
  void StReturn();
  // The name at pos is "return" run together with what followed it, and no
  // symbol of that name exists.
  bool GluedReturn(int pos);
  void StExit();
  void StReload();
  void StHold();
  void StEmptyCall(const char* message, bool show);
  void StFree();
  void StDelete();
  void ResetRunState();

  // Expressions.
  double ExpressionBody();
  // Expression from the text, when the flat form does not answer; kept out
  // of Expression so the flat path carries none of its frame.
  double ExpressionText();
  // The symbol the name at pos gives now; -1 none: the latest symbol in use
  // of its name.
  int SymbolSlotAt(int pos) {
    if (!program_->names.empty()) {
      const int32_t id = program_->names[static_cast<size_t>(pos)].nameId;
      if (id >= 0) {
        const int32_t slot = program_->heads[static_cast<size_t>(id)];
        if (slot < 0) return -1;
        if (slot < count_ && (*table_)[static_cast<size_t>(slot)].type != stNone) return slot;
      }
    }
    return ResolveSymbolAt(pos);
  }
  int ResolveSymbolAt(int pos);
  int NameIdAt(int pos);
  int ReadNameIdAt(int pos);
  void LinkSlot(int slot, int namePos);
  void UnlinkSlot(int slot);
  bool CompiledExpressionAt(double& value);
  int CompiledIndexAt(int pos);
  // Stack the evaluation may use per level of nesting, far more than a
  // level of the text's evaluator takes, so that where the text would find
  // the stack short the compiled form leaves the expression to it.
  static constexpr size_t kStackPerLevel = 4096;
  // Evaluates a compiled expression, and leaves the cursor after it; false,
  // nothing changed, where the text is to evaluate it.
  bool RunCompiled(int index, double& value);
  // The store of a step, name++ or name--: the old value.
  bool StepCompiled(const CompiledExpression& expression, double& value) {
    ScriptSymbol& s = *program_->compiledNames[static_cast<size_t>(expression.firstName)].symbol;
    value = s.value;
    if (value != value) return false;
    StoreScalar(s, value + expression.step);
    return true;
  }
  bool RunCompiledCalls(const CompiledExpression& expression, double& value);
  bool RunCompiledStep(bool& stop);
  void CompileProgram();
  void CompileNatives();
  bool CompileNativeBlock(int from, int end, NativeSub& sub);
  bool CompileNativeIf(int pos, NativeSub& sub, int& after);
  int CompileNativeExpression(int pos, int end, NativeSub& sub);
  bool NativesDeclared(const NativeSub& sub);
  bool CallNative(int index, const double* args, double& result);
  bool RunNative(const NativeSub& sub, double* frame, double& result);
  int CompileStepAt(int pos, int level = 0);
  bool CompileBody(int from, int end, int level, int32_t& first, int32_t& count);
  StepsOutcome RunSteps(int32_t first, int32_t count);
  StepsOutcome RunStepNative(int index);
  StepsOutcome RunBlock(int open, int end, int32_t first, int32_t count);
  StepsOutcome RunLoop(int index);
  LoopProgram* LoopProgramFor(int index);
  LoopProgram* RunOfStepsAt(int pos);
  void BuildLoopSteps(LoopProgram& lp, int32_t first, int32_t count, int level, int loop);
  int AddLoop(LoopProgram& lp, const CompiledStep& step, int level, int parent);
  bool LoopReady(LoopProgram& lp);
  void FinishLoopProgram(LoopProgram& lp);
  void KeepElements(const CompiledExpression& expression);
  StepsOutcome RunLoopProgram(const LoopProgram& lp);
  StepsOutcome RunLoopSteps(const LoopProgram& lp);
  template <bool kCounted>
  StepsOutcome RunLoopStepsCounted(const LoopProgram& lp);
  bool PassKept(const LoopStep& step);
  StepsOutcome LoopGivesUp(const LoopProgram& lp, const LoopStep& step, int level, int base, int outer);
  // The value of a compiled expression, its store made; false, nothing
  // changed, where the text is to evaluate it.
  bool ComputeCompiled(const CompiledExpression& expression, double& value);
  // ComputeCompiled for a condition of a loop list, which stores nothing.
  bool ComputeCondition(const CompiledExpression& expression, double& value);
  StepsOutcome TextStatement();
  // A block's closing brace: its symbols released (most blocks declare
  // none), then the level left.
  void ClosePassScope() {
    if (count_ > 1 && (*table_)[static_cast<size_t>(count_ - 1)].blockLevel >= blockLevel_) PopScope(blockLevel_);
    --blockLevel_;
  }
  int CompileExpressionAt(int pos);
  Operator OperatorAt(int pos, int& after);
  int CompileLevel2(CompileState& state, int& pos, int& depth);
  int CompileOperand(CompileState& state, int& pos, int& most, bool term);
  int CompileTerm(CompileState& state, int& pos, int& depth);
  int CompilePrimary(CompileState& state, int& pos, int& depth);
  int CompileName(CompileState& state, int& pos, int& depth);
  int CompileParameter(CompileState& state, int& pos);
  int CompileCall(CompileState& state, int& pos, int& depth);
  int CompileAssignment(CompileState& state, int pos, CompiledExpression& expression);
  bool ResolveCompiled(CompiledExpression& expression);
  static void MarkShape(std::vector<CompiledOperation>& operations, size_t first);
  bool ElementIndex(const CompiledOperation& operation, const CompiledName* names, const double* frame,
                    int64_t& element);
  bool ReadLeaf(const CompiledOperation& operation, const CompiledName* names, const double* frame, double& value);
  bool ReadElementAt(const CompiledOperation& operation, const CompiledName* names, const double* frame, double& value);
  bool ReadNamedElement(const CompiledName& name, int64_t element, double& value);
  bool StoreKeptElement(const CompiledExpression& expression, const CompiledName* names, double& value);
  static bool ApplyBinary(uint8_t kind, double left, double right, double& value);
  bool EvaluateTwo(const CompiledOperation* operation, const CompiledName* names, const double* frame, double& value);
  bool EvaluateCompiled(const CompiledOperation* operation, const CompiledName* names, double& value,
                        const double* frame = nullptr);
  bool EvaluateOnStack(const CompiledOperation* operation, const CompiledName* names, double& value,
                       const double* frame);
  bool AssignCompiled(const CompiledExpression& expression, double& value);
  bool FlatAssignment(const FlatExpression& flat, double& value);
  double StoreAssigned(ScriptSymbol& s, bool isElement, int64_t element, double v);
  bool FlatEvaluate(const FlatExpression& flat, double& value);
  bool FlatStep(const FlatExpression& flat, double& value);
  bool FlatCompute(const FlatExpression& flat, double& value);
  bool FlatExpressionAt(double& value);
  int CompileFlat(int pos, int level = 0);
  int CompileFlatAt(int pos, int level);
  bool FlatTerm(FlatOperand* operands, int& i, double& value);
  // FlatTerm's body, inlined where a chain starts; a "*" continues in
  // FlatTerm.
  inline bool FlatChain(FlatOperand* operands, int& i, double& value);
  bool FlatValue(FlatOperand& operand, double& value) {
    if (operand.name < 0) {
      if (operand.sub >= 0) return FlatCompute(program_->flats[static_cast<size_t>(operand.sub)], value);
      value = operand.number;
      return true;
    }
    if (!LookupValid(operand.generation, operand.count)) ResolveOperand(operand);
    if (!operand.symbol) return false;
    if (operand.sub >= 0) return FlatElement(operand, value);
    value = operand.symbol->value;
    return value == value;  // a NaN takes the text's path, which reports it
  }
  bool FlatIndex(FlatOperand& operand, int64_t& element);
  bool FlatElement(FlatOperand& operand, double& value);
  void ResolveOperand(FlatOperand& operand);
  bool Assignment(ScriptSymbol& s, double& result);
  double Level2();
  double Term();
  double CallBuiltin();
  bool ReadVariable(double& value);
  Operator ReadOperator();
  double ReadNumber();
  double ReadNumberText();
  bool ShiftCount(double right, int& count);
  std::string ReadRawString();
  std::string ReadEscapedString();
  bool CallIntrinsic(std::string_view name, double& value);
  double BiMalloc();
  double BiCalloc();
  double BiNew();
  double BiSizeof();

  // Symbols and declarations.
  ScriptSymbol* DeclareName(SymbolType type, uint8_t flags, int& index);
  bool DeclareArray(ScriptSymbol& s, SymbolType type);
  bool DeclareInitialiser(ScriptSymbol& s, uint8_t flags);
  std::shared_ptr<ScriptBlock> BlockOfExpression();
  void Declare(SymbolType type);
  void SkipKeptDeclaration(uint8_t flags);
  void ReadInitialiserList(ScriptSymbol& symbol);
  void FillRaw(ScriptSymbol& symbol, const std::string& raw);
  void PopScope(int level);
  void Release(ScriptSymbol& symbol);
  int64_t ElementIndex(const ScriptSymbol& symbol);
  double CallSubroutine(ScriptSymbol& symbol);
  struct CallArguments;
  int BindArguments(int formalStart, CallArguments& args);
  template <class Formals>
  int BindFormals(CallArguments& args, const Formals& formals);
  int KeptFormals(int formalStart);
  int ReadKeptFormals(int formalStart);
  void ReadFormals(int formalStart, FormalList& list) const;
  bool BindArgument(SymbolType type, bool array, uint8_t flags, std::string_view name, int namePos,
                    CallArguments& args);
  int EnterFrame(const CallArguments& args, CallGuard& guard);
  double RunSubroutine(int body, int bodyEnd, int frameEnd, CallGuard& guard);
  std::shared_ptr<ScriptBlock> NewStorage(int64_t bytes);
  struct ArrayView {
    std::shared_ptr<ScriptBlock> block;
    int elemSize = 0;
    SymbolType elemType = stNone;  // stChar, stBool, stInt, stDouble
    int64_t count = 0;
    int32_t dim1 = 0, dim2 = 0;
  };
  bool View(const ScriptSymbol& symbol, ArrayView& view) const;
  // An array with storage of its own, seen as View sees it but without
  // taking a share of the block; false for any other symbol.
  static bool OwnArray(const ScriptSymbol& symbol, uint8_t*& data, int64_t& count);
  // The store into a scalar that is no pointer and not const: NaN is not
  // stored, unsigned takes the magnitude, then the type's conversion.
  static void StoreScalar(ScriptSymbol& s, double value) {
    if (value != value) return;
    if ((s.declFlags & dfUnsigned) && value < 0) value = -value;
    switch (s.type) {
      case stChar: s.value = WrapToInt32(value) & 0xFF; break;
      case stBool: s.value = value > 1e-12 ? 1 : 0; break;
      case stInt: s.value = WrapToInt32(value); break;
      default: s.value = value; break;
    }
  }
  // StoreScalar, then the value the assignment gives.
  static double StoreScalarAssigned(ScriptSymbol& s, double v) {
    StoreScalar(s, v);
    switch (s.type) {
      case stChar: return static_cast<int8_t>(static_cast<uint8_t>(WrapToInt32(v) & 0xFF));
      case stInt: return WrapToInt32(v);
      default: return v;
    }
  }
  static bool IsPointer(const ScriptSymbol& symbol) {
    return IsScalarType(symbol.type) && (symbol.declFlags & dfPointer) && (symbol.declFlags & dfMarker);
  }

  ScriptHost* host_;
  Parser* parent_ = nullptr;
  Parser* top_ = this;
  int whileDepth_ = 0;
  int blockLevel_ = 0;
  int parenDepth_ = 0;
  int switchDepth_ = 0;
  int exprDepth_ = 0;
  int nesting_ = 0;  // of the evaluator within this call
  uint8_t argFlag_ = 0;
  double returnValue_ = 0;
  ScriptSymbol* lastArray_ = nullptr;
  int count_ = 0;
  std::vector<ScriptSymbol>* table_ = &symbols_;
  std::vector<ScriptSymbol> symbols_;
  bool nvsLoaded_ = false;
  std::string nvsBuffer_;
  Loop loops_[kMaxWhile] = {};
  Switch switches_[kMaxSwitch] = {};
  std::string scriptName_;
  int channel_ = 0;
  Gadget* owner_ = nullptr;
  ScriptGadget ownerHandle_ = 0;
  ScriptGadget instrumentCursor_ = 0;
  ScriptMode mode_ = smWindow;
  std::unique_ptr<Program> ownProgram_;
  // While loading: the line code of each character of the text being
  // rewritten, and the files read so far.
  std::vector<int32_t> loadLines_;
  std::vector<SourceFile> loadSources_;
  Program* program_ = nullptr;
  char* buf_ = nullptr;
  int len_ = 0;
  int start_ = 0;
  int end_ = 0;
  int cur_ = 0;
  std::atomic<uint32_t> flags_{0};
  AlarmAnswer answer_;
  char printBuffer_[kPrintBufferSize];  // NUL-terminated; only its start is cleared for a call
  // Top-level only: memory blocks and the guards shared by the call tree.
  std::unordered_map<int64_t, std::shared_ptr<ScriptBlock>> blocks_;
  std::shared_ptr<MemoryAccount> memory_;
  int64_t nextHandle_ = 0x100000;
  uintptr_t stackLimit_ = 0;  // lowest frame address the calls may reach
  int64_t budget_ = 0;
  int64_t budgetLeft_ = 0;
  bool compiled_ = true;
  // Top-level only: the Parser of each call depth, made on the first call
  // that deep and used again by every later one.
  std::vector<std::unique_ptr<Parser>> frames_;
  size_t depth_ = 0;  // of calls: 0 for the top-level Parser
  // Top-level only: native calls running, and the symbols the text's frames
  // for them would hold.
  int nativeDepth_ = 0;
  int nativeCount_ = 0;
  // While a native body is compiled: its formal list, whose names are its
  // frame's slots.
  const FormalList* nativeFormals_ = nullptr;
};

// Gives the value of a scaling script, creating and loading its Parser on
// first use (kept in the slot), or the point's raw value, flag bits
// included, when the file is no existing script file.
double EvaluateScaler(const std::string& fileName, std::unique_ptr<Parser>& slot, const ScriptPoint& point,
                      Gadget* owner, ScriptGadget ownerHandle, ScriptHost* host = nullptr);

// The character an escape "\c" in a script's text stands for; '?' for an
// unknown one.
char EscapeChar(char c);
