// XML property-list reader: libxml2's SAX parser feeding an iterative builder, so no recursion
// depends on the input and the nesting limit is checked at each opening tag. Anything that is not
// a well-formed property list fails the whole read; a partial value is never handed out.

#include "platform/AsciiText.h"
#include "platform/QvPlistCodec.h"
#include "platform/QvPlistDateText.h"
#include "platform/QvPlistFormats.h"

#include <libxml/parser.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// Element names the reader accepts. kPlist is the document root, kDict and kArray are containers,
// kKey names the next dictionary value, and the rest are leaves whose text becomes one value.
enum class Tag : uint8_t
{
    kPlist,
    kDict,
    kArray,
    kKey,
    kString,
    kInteger,
    kReal,
    kTrue,
    kFalse,
    kData,
    kDate,
};

// Exact, case-sensitive lookup over the eleven names. On false, `tag` is left untouched, and the
// caller treats the element as unknown.
bool TagFromName(std::string_view name, Tag& tag)
{
    static constexpr std::pair<std::string_view, Tag> kTags[] = {
        {"key", Tag::kKey},     {"string", Tag::kString}, {"integer", Tag::kInteger}, {"dict", Tag::kDict},
        {"array", Tag::kArray}, {"real", Tag::kReal},     {"true", Tag::kTrue},       {"false", Tag::kFalse},
        {"data", Tag::kData},   {"date", Tag::kDate},     {"plist", Tag::kPlist},
    };
    for (const auto& [text, value] : kTags)
        if (text == name) {
            tag = value;
            return true;
        }
    return false;
}

// Decimal only, with an optional sign: signed when it fits, else unsigned, else refused.
bool ParseInteger(std::string_view text, QvPlistValue& value)
{
    // Blanks around the number are allowed. The sign is taken off by hand because the unsigned
    // from_chars accepts none.
    text = QvTrimmedAscii(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A digit must come next. This refuses a second sign or a blank after the sign, such as "--5"
    // or "- 5".
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    uint64_t magnitude = 0;
    // The whole text must be consumed. For "0x10", from_chars stops at the 'x', so the value is
    // refused.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    // A negative magnitude may reach 2^63. For "-9223372036854775808" the magnitude is
    // kSignedMaximum + 1 and becomes INT64_MIN directly, because casting 2^63 to int64_t first
    // cannot be done.
    constexpr uint64_t kSignedMaximum = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative) {
        if (magnitude > kSignedMaximum + 1)
            return false;
        // Above kSignedMaximum, a positive value becomes the unsigned kind, so
        // "18446744073709551615" reads as kUnsignedInteger. "-0" reads as the signed integer 0.
        value = QvPlistValue::MakeInteger(magnitude == kSignedMaximum + 1 ? std::numeric_limits<int64_t>::min()
                                                                          : -static_cast<int64_t>(magnitude));
    } else if (magnitude <= kSignedMaximum)
        value = QvPlistValue::MakeInteger(static_cast<int64_t>(magnitude));
    else
        value = QvPlistValue::MakeUnsignedInteger(magnitude);
    return true;
}

bool ParseReal(std::string_view text, QvPlistValue& value)
{
    // The sign is taken off before the special words, so "-inf" and "+infinity" are read here. A
    // sign before "nan" is accepted and ignored.
    text = QvTrimmedAscii(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (QvEqualsIgnoringAsciiCase(text, "nan")) {
        value = QvPlistValue::MakeReal(std::numeric_limits<double>::quiet_NaN());
        return true;
    }
    if (QvEqualsIgnoringAsciiCase(text, "inf") || QvEqualsIgnoringAsciiCase(text, "infinity")) {
        value = QvPlistValue::MakeReal(negative ? -std::numeric_limits<double>::infinity()
                                                : std::numeric_limits<double>::infinity());
        return true;
    }
    // from_chars reads in the C locale whatever the process locale, and rounds correctly.
    if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.'))
        return false;
    // A leading '.' is allowed, so ".5" reads as 0.5. Words other than the ones checked above fail
    // the digit test.
    double real = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), real);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    // The sign is put back after parsing, so "-0" yields -0.0. Under the value's equality rules,
    // that differs from 0.0.
    value = QvPlistValue::MakeReal(negative ? -real : real);
    return true;
}

// Base64 with any whitespace; padding required, nothing after it.
bool ParseData(std::string_view text, QvPlistValue& value)
{
    // EVP_DecodeUpdate takes an int length, so text longer than INT_MAX is refused rather than
    // truncated.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;
    // Every 4 characters decode to at most 3 bytes, and blanks only inflate text.size(). For
    // example, 8 characters reserve 6 + 4 = 10 bytes, which is more than the decoder can write.
    QvPlistData bytes(text.size() / 4 * 3 + 4);
    EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
    if (context == nullptr)
        return false;
    EVP_DecodeInit(context);
    int written = 0;
    int finalWritten = 0;
    const int updated =
        EVP_DecodeUpdate(context, bytes.data(), &written, reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size()));
    // Final is only run when Update succeeded. The context is freed on every path before the
    // results are looked at.
    const int finished = updated >= 0 ? EVP_DecodeFinal(context, bytes.data() + written, &finalWritten) : -1;
    EVP_ENCODE_CTX_free(context);
    if (updated < 0 || finished < 0)
        return false;
    // The buffer shrinks to the bytes actually produced by both calls together.
    bytes.resize(static_cast<size_t>(written) + static_cast<size_t>(finalWritten));
    value = QvPlistValue::MakeData(std::move(bytes));
    return true;
}

// The declared encoding, when the document has an XML declaration that names one, must be UTF-8:
// the parser is told to read UTF-8 whatever the declaration says.
bool DeclaresOtherEncoding(std::string_view document)
{
    // The byte-order mark is skipped so a declaration right after it is still examined.
    if (document.substr(0, 3) == "\xEF\xBB\xBF")
        document.remove_prefix(3);
    if (document.substr(0, 5) != "<?xml")
        return false;
    // Only the text up to the first "?>" is searched. Without one, find gives npos and the whole
    // remainder is searched.
    const std::string_view declaration = document.substr(0, document.find("?>"));
    const size_t name = declaration.find("encoding");
    if (name == std::string_view::npos)
        return false;
    size_t i = name + 8;
    while (i < declaration.size() && QvIsAsciiBlank(declaration[i]))
        ++i;
    // From here, a declaration that names "encoding" but is malformed counts as another encoding.
    // That refuses the document instead of letting the parser guess.
    if (i >= declaration.size() || declaration[i] != '=')
        return true;
    ++i;
    while (i < declaration.size() && QvIsAsciiBlank(declaration[i]))
        ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
        return true;
    const char quote = declaration[i++];
    const size_t end = declaration.find(quote, i);
    if (end == std::string_view::npos)
        return true;
    return !QvEqualsIgnoringAsciiCase(declaration.substr(i, end - i), "UTF-8");
}

// A UTF-8 document starts (after an optional byte-order mark and blanks) with an ASCII "<"; this
// keeps the parser from guessing UTF-16, UTF-32 or EBCDIC from the first bytes.
bool StartsAsUtf8Markup(std::string_view document)
{
    // Blanks before the first '<' are allowed. An empty or all-blank document returns false.
    if (document.substr(0, 3) == "\xEF\xBB\xBF")
        document.remove_prefix(3);
    const size_t first = document.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && document[first] == '<';
}

// Turns SAX callbacks into a QvPlistValue tree. Each open element is kept on an explicit stack, so
// nesting in the input never becomes recursion.
class Builder
{
public:
    // With a sink, the top level must be a dictionary and each of its entries goes to the sink
    // once built instead of into the dictionary (a key given again is dropped, as the dictionary
    // drops it).
    explicit Builder(QvPlistEntrySink sink = {}) : fSink(std::move(sink)) {}
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    QvPlistValue parse(const uint8_t* bytes, size_t length, std::string& problem);
    // The same in pieces: begin with the document's head (its first piece), feed each piece in
    // order, then finish. Each step is false once the read has failed.
    bool begin(std::string_view head);
    bool feed(const uint8_t* bytes, size_t length, bool last);
    QvPlistValue finish(std::string& problem);

private:
    // One open element. Leaves keep their text in the shared fText rather than here, since a leaf
    // can contain no other element.
    struct Open
    {
        Tag tag;
        QvPlistValue container; // dictionaries and arrays
        std::string key;        // dictionaries: the key waiting for its value
        bool hasKey = false;
    };

    static void OnStart(void* self, const xmlChar* name, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int,
                        int, const xmlChar**);
    static void OnEnd(void* self, const xmlChar*, const xmlChar*, const xmlChar*);
    static void OnText(void* self, const xmlChar* text, int length);
    static void OnEntityDeclaration(void* self, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*);
    static void OnReference(void* self, const xmlChar*);
    static void OnStructuredError(void*, xmlErrorPtr) {}
    static void OnMessage(void*, const char*, ...) __attribute__((format(printf, 2, 3))) {}

    void start(std::string_view name, bool namespaced);
    void end();
    void text(std::string_view text);
    void attach(QvPlistValue value);
    bool finishLeaf(Tag tag, QvPlistValue& value);
    void fail(const char* problem);
    void freeContext();
    bool isLeaf(Tag tag) const { return tag != Tag::kPlist && tag != Tag::kDict && tag != Tag::kArray; }

    // Called once per distinct top-level key. Returning false from it fails the read.
    QvPlistEntrySink fSink;
    std::unordered_set<std::string> fTopKeys; // with a sink: the top-level keys met so far
    xmlParserCtxtPtr fContext = nullptr;
    std::vector<Open> fStack;
    // Counts only open dictionaries and arrays, not plist or leaves. This is the figure compared
    // with kQvPlistMaxDepth.
    int fContainerDepth = 0;
    std::string fText;
    QvPlistValue fRoot;
    bool fSawPlist = false;
    // The first failure message. Once it is set, every callback returns at once.
    const char* fProblem = nullptr;
};

Builder::~Builder()
{
    freeContext();
}

// The first problem wins, so a later failure cannot overwrite the cause. Stopping the parser also
// ends further parsing of the rest of the input.
void Builder::fail(const char* problem)
{
    if (fProblem == nullptr)
        fProblem = problem;
    xmlStopParser(fContext);
}

void Builder::OnStart(void* self, const xmlChar* name, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int,
                      int, const xmlChar**)
{
    // The context's user data is the Builder passed to xmlCreatePushParserCtxt in begin().
    auto* builder = static_cast<Builder*>(self);
    try {
        builder->start(reinterpret_cast<const char*>(name), uri != nullptr);
    } catch (const std::bad_alloc&) {
        builder->fail("out of memory");
    }
}

void Builder::OnEnd(void* self, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto* builder = static_cast<Builder*>(self);
    try {
        builder->end();
    } catch (const std::bad_alloc&) {
        builder->fail("out of memory");
    }
}

void Builder::OnText(void* self, const xmlChar* text, int length)
{
    // No exception may unwind through the parser's C frames.
    auto* builder = static_cast<Builder*>(self);
    try {
        builder->text(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
    } catch (const std::bad_alloc&) {
        builder->fail("out of memory");
    }
}

void Builder::OnEntityDeclaration(void* self, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    // Own entities could expand without bound or reach outside the file: property lists need none.
    static_cast<Builder*>(self)->fail("an entity declaration");
}

void Builder::OnReference(void* self, const xmlChar*)
{
    // Only the predefined entities and character references (which never come here) are text.
    static_cast<Builder*>(self)->fail("a reference to an undeclared entity");
}

// Checks that the element may appear where it does, then pushes it. Containers get their shared
// value now; leaves start collecting text.
void Builder::start(std::string_view name, bool namespaced)
{
    if (fProblem != nullptr)
        return;
    Tag tag;
    // uri is non-null for an element in a namespace. Such an element is refused even when its
    // local name is known.
    if (namespaced || !TagFromName(name, tag))
        return fail("an unknown element");
    // Only one plist element may open the document. fSawPlist stops a second plist from opening
    // after the first has closed.
    if (fStack.empty()) {
        if (tag != Tag::kPlist || fSawPlist)
            return fail("the root element is not plist");
        fSawPlist = true;
        fStack.push_back(Open{tag, {}, {}, false});
        return;
    }
    Open& parent = fStack.back();
    if (isLeaf(parent.tag) || tag == Tag::kPlist)
        return fail("an element where none may be");
    // A plist holds exactly one value. fRoot becomes set when the first value closes, so a second
    // opening tag is refused.
    if (parent.tag == Tag::kPlist && fRoot)
        return fail("more than one value in the document");
    // In streaming mode, a top-level array or leaf would have no entries to hand to the sink.
    if (fSink && parent.tag == Tag::kPlist && tag != Tag::kDict)
        return fail("a top level that is not a dictionary");
    // Keys and values must alternate inside a dictionary. The key closing sets hasKey, and
    // attaching the value clears it.
    if (tag == Tag::kKey) {
        if (parent.tag != Tag::kDict || parent.hasKey)
            return fail("a key outside a dictionary or two keys in a row");
    } else if (parent.tag == Tag::kDict && !parent.hasKey)
        return fail("a dictionary value without a key");

    // The depth rises as a container opens and falls in end(). With a limit of N, opening the
    // (N+1)-th nested container fails before anything is pushed.
    if (tag == Tag::kDict || tag == Tag::kArray) {
        if (++fContainerDepth > kQvPlistMaxDepth)
            return fail("nesting deeper than the limit");
        fStack.push_back(
            Open{tag, tag == Tag::kDict ? QvPlistValue::MakeDictionary() : QvPlistValue::MakeArray(), {}, false});
        return;
    }
    // Clearing here drops the blank text collected while the parent was open.
    fText.clear();
    fStack.push_back(Open{tag, {}, {}, false});
}

// Text may arrive in several calls for one element, so leaf text is appended. Text outside any
// element (empty stack) is ignored here.
void Builder::text(std::string_view text)
{
    if (fProblem != nullptr || fStack.empty())
        return;
    if (isLeaf(fStack.back().tag)) {
        fText.append(text);
        return;
    }
    // Blanks between elements are layout. Any other character in a container or plist element is
    // an error.
    if (!std::all_of(text.begin(), text.end(), QvIsAsciiBlank))
        fail("text outside a value element");
}

// Turns the collected text into the value the element names. False when the text does not read as
// that kind.
bool Builder::finishLeaf(Tag tag, QvPlistValue& value)
{
    switch (tag) {
    case Tag::kString:
        value = QvPlistValue::MakeString(std::move(fText));
        return true;
    case Tag::kInteger:
        return ParseInteger(fText, value);
    case Tag::kReal:
        return ParseReal(fText, value);
    case Tag::kTrue:
    case Tag::kFalse:
        value = QvPlistValue::MakeBoolean(tag == Tag::kTrue);
        // The value is set before the check, but the caller drops it on false. "<true> </true>"
        // passes; "<true>x</true>" fails.
        return QvTrimmedAscii(fText).empty();
    case Tag::kData:
        return ParseData(fText, value);
    case Tag::kDate: {
        QvDate date;
        if (!QvPlistParseDateText(QvTrimmedAscii(fText), date))
            return false;
        value = QvPlistValue::MakeDate(date);
        return true;
    }
    default:
        return false;
    }
}

// Puts a finished value into the element now on top of the stack. The closing element has already
// been popped.
void Builder::attach(QvPlistValue value)
{
    Open& parent = fStack.back();
    switch (parent.tag) {
    case Tag::kPlist:
        fRoot = std::move(value);
        break;
    case Tag::kArray:
        parent.container.array()->append(std::move(value));
        break;
    case Tag::kDict:
        // A stack of plist plus one dictionary means `parent` is the top-level dictionary. Deeper
        // dictionaries are built normally even in streaming mode.
        if (fSink && fStack.size() == 2) {
            // An entry of the top level: handed out, never kept. A key given twice keeps its first value.
            std::string key = std::move(parent.key);
            parent.key.clear();
            parent.hasKey = false;
            // A duplicate key fails insert, so its value is dropped silently and the sink is not
            // called.
            if (fTopKeys.insert(key).second && !fSink(key, value))
                fail("an entry its receiver refused");
            break;
        }
        // A key given twice keeps its first value.
        parent.container.dictionary()->add(std::move(parent.key), std::move(value));
        parent.key.clear();
        parent.hasKey = false;
        break;
    default:
        fail("a value inside a leaf element");
        break;
    }
}

// Pops the element and turns it into a value. A closing key hands its text to the dictionary below
// it instead of attaching a value.
void Builder::end()
{
    if (fProblem != nullptr || fStack.empty())
        return;
    // The entry is moved out before popping, so attach() sees the parent on top of the stack.
    Open closing = std::move(fStack.back());
    fStack.pop_back();
    switch (closing.tag) {
    case Tag::kPlist:
        if (!fRoot)
            fail("a property list without a value");
        return;
    case Tag::kDict:
    case Tag::kArray:
        // A dictionary closing after a key but before that key's value is refused.
        if (closing.hasKey)
            return fail("a key without a value");
        --fContainerDepth;
        return attach(std::move(closing.container));
    // start() only lets a key open inside a dictionary, so the element now on top is that
    // dictionary. fText is cleared after the move because a moved-from string's contents are
    // unspecified.
    case Tag::kKey:
        fStack.back().key = std::move(fText);
        fStack.back().hasKey = true;
        fText.clear();
        return;
    // Every remaining tag is a leaf. The finished leaf goes into its parent just as a closed
    // container does.
    default: {
        QvPlistValue value;
        if (!finishLeaf(closing.tag, value))
            return fail("a value that does not read as its element says");
        fText.clear();
        return attach(std::move(value));
    }
    }
}

// Only the head is checked, because with XML_PARSE_IGNORE_ENC the parser itself never looks at the
// encoding. The head must be the document's first bytes.
bool Builder::begin(std::string_view head)
{
    if (!StartsAsUtf8Markup(head) || DeclaresOtherEncoding(head)) {
        fProblem = "not an XML document in UTF-8";
        return false;
    }

    // libxml2's global setup runs once per process, however many readers start at once.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    // Zeroing leaves every callback not set below null. XML_SAX2_MAGIC makes the parser call the
    // namespace-aware element callbacks.
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = OnStart;
    handler.endElementNs = OnEnd;
    handler.characters = OnText;
    handler.cdataBlock = OnText;
    handler.ignorableWhitespace = OnText;
    handler.entityDecl = OnEntityDeclaration;
    handler.reference = OnReference;
    // The error callbacks print nothing. Failures are seen through the context's wellFormed flag
    // instead.
    handler.serror = OnStructuredError;
    handler.warning = OnMessage;
    handler.error = OnMessage;
    handler.fatalError = OnMessage;

    // A push parser with no initial bytes. Its options are set before any piece is fed.
    fContext = xmlCreatePushParserCtxt(&handler, this, nullptr, 0, nullptr);
    if (fContext == nullptr) {
        fProblem = "the XML parser cannot be made";
        return false;
    }
    // No network, no size limits of its own (1 GiB inputs hold large data), UTF-8 input only.
    xmlCtxtUseOptions(fContext, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC);
    return true;
}

// May be called repeatedly. Each call ends early once the read has failed, and returns the state
// after its last slice.
bool Builder::feed(const uint8_t* bytes, size_t length, bool last)
{
    // The parser takes an int length: larger pieces go in slices.
    constexpr size_t kSlice = size_t(4) << 20;
    size_t offset = 0;
    // Feeding a failed or stopped parser is pointless. The loop also stops when the piece has been
    // consumed.
    while (fContext != nullptr && fProblem == nullptr && fContext->wellFormed) {
        const size_t count = std::min(kSlice, length - offset);
        // Only the final slice of the last piece tells the parser the document has ended. For
        // example, a 10 MiB last piece goes in as 4, 4 and 2 MiB, with the end flag on the 2 MiB
        // slice only.
        const bool end = last && offset + count == length;
        xmlParseChunk(fContext, reinterpret_cast<const char*>(bytes) + offset, static_cast<int>(count), end ? 1 : 0);
        offset += count;
        // A zero-length piece still makes one call, so feed(…, 0, true) can end the document.
        if (offset == length)
            break;
    }
    return fContext != nullptr && fProblem == nullptr && fContext->wellFormed;
}

void Builder::freeContext()
{
    if (fContext == nullptr)
        return;
    // The parser keeps a document of its own for entity declarations; freeing the context leaves it.
    if (fContext->myDoc != nullptr) {
        xmlFreeDoc(fContext->myDoc);
        fContext->myDoc = nullptr;
    }
    xmlFreeParserCtxt(fContext);
    fContext = nullptr;
}

// Frees the parser and reports the outcome. The root comes back only when the document was
// well-formed, had its plist element and closed everything.
QvPlistValue Builder::finish(std::string& problem)
{
    // wellFormed must be read before freeContext(), since the context is gone afterwards.
    const bool wellFormed = fContext != nullptr && fContext->wellFormed != 0;
    freeContext();
    if (fProblem == nullptr && !wellFormed)
        fProblem = "not well-formed XML";
    // This catches input that simply stopped, for example with elements still open, where no
    // callback reported a problem.
    if (fProblem == nullptr && (!fSawPlist || !fRoot || !fStack.empty()))
        fProblem = "an incomplete property list";
    if (fProblem != nullptr) {
        problem = fProblem;
        return {};
    }
    return std::move(fRoot);
}

// The whole document is its own head. When begin() refuses it, nothing is fed and finish() reports
// begin()'s problem.
QvPlistValue Builder::parse(const uint8_t* bytes, size_t length, std::string& problem)
{
    const std::string_view document(reinterpret_cast<const char*>(bytes), length);
    if (begin(document))
        feed(bytes, length, true);
    return finish(problem);
}

} // namespace

// One Builder per call, so each read starts from an empty stack and no shared state.
QvPlistValue QvPlistReadXmlDocument(const uint8_t* bytes, size_t length, std::string& problem)
{
    Builder builder;
    return builder.parse(bytes, length, problem);
}

// Holds the Builder from this file's unnamed namespace for the reader class.
struct QvPlistXmlEntryReader::Parser
{
    explicit Parser(QvPlistEntrySink sink) : builder(std::move(sink)) {}
    Builder builder;
};

QvPlistXmlEntryReader::QvPlistXmlEntryReader(QvPlistEntrySink sink) : fParser(std::make_unique<Parser>(std::move(sink)))
{
}

QvPlistXmlEntryReader::~QvPlistXmlEntryReader() = default;

bool QvPlistXmlEntryReader::begin(std::string_view head)
{
    return fParser->builder.begin(head);
}

bool QvPlistXmlEntryReader::feed(const uint8_t* bytes, size_t length, bool last)
{
    return fParser->builder.feed(bytes, length, last);
}

// True when the top-level dictionary itself closed. Its entries went to the sink, but the empty
// dictionary still became the root.
bool QvPlistXmlEntryReader::finish(std::string& problem)
{
    return bool(fParser->builder.finish(problem));
}
