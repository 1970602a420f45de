// Reading the header and DATA section of a STEP physical file.
//
// The text is cut into statements that end with a ';' outside string literals,
// /* */ comments and parentheses, so a line may hold several records and a
// record may run over many lines; every character is looked at once.
#include "formats/step/StepFileReader.h"

#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

namespace Vorlix {
namespace STEP {

// Reads a STEP file in two passes over one line splitter that the DB holds. ReadFileHeader checks
// the magic token, takes the schema name and stops right after "DATA;", storing the column where
// the records begin. ReadFile must run after it: it continues from that line and column, turns
// each usable statement into a LazyObject through AddRecord, and finally releases the text.
// StatementScanner serves both passes, cutting lines into statements and reporting malformed ones
// so that the data pass can warn and carry on. DBAccess is the narrow way into the DB's private
// state.
struct DBAccess {
    static std::unique_ptr<DB> Create(const std::shared_ptr<LittleEndianStreamReader>& reader) {
        return std::unique_ptr<DB>(new DB(reader));
    }
    static HeaderInfo& Header(DB& db) { return db.header; }
    static LineSplitter* Lines(DB& db) { return db.splitter.get(); }
    static size_t& DataColumn(DB& db) { return db.dataColumn; }
    static void SetTruncated(DB& db) { db.truncated = true; }
    static void Begin(DB& db, const EXPRESS::ConversionSchema& schema) { db.schema = &schema; }
    static DB::ObjectMapByType& ByType(DB& db) { return db.objectsByType; }
    static DB::InverseWhitelist& Whitelist(DB& db) { return db.inverseWhitelist; }
    // Stores a record and returns its address, which the id and type maps keep, so the container
    // must not move its elements when it grows.
    static const LazyObject* Add(DB& db, uint64_t id, uint64_t line, const char* type,
                                 std::unique_ptr<char[]> args) {
        db.records.emplace_back(db, id, line, type, args.get());
        // Ownership is given up after emplace_back has returned; if that call throws, the
        // unique_ptr still frees the array.
        args.release();
        return &db.records.back();
    }
    static DB::ObjectMap& Objects(DB& db) { return db.objects; }
    // The file buffer is not needed once the DATA section is read.
    static void ReleaseText(DB& db) {
        // The splitter goes before the reader, so it never outlives the DB's hold on its source.
        // Afterwards Lines() returns null, which ReadFile checks for.
        db.splitter.reset();
        db.reader.reset();
    }
};

namespace {

// The line without leading blanks and tabs equals `word`.
bool LineIs(const std::string& line, const char* word) {
    size_t i = 0;
    while (i < line.size() && IsSpace(line[i])) {
        ++i;
    }
    // On a blank line i equals size(), a position compare accepts, so the rest counts as empty
    // text and nothing throws. Trailing characters prevent a match: "ENDSEC; " with a blank at the
    // end is not equal to "ENDSEC;".
    return line.compare(i, std::string::npos, word) == 0;
}

bool StartsRecordLine(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && IsSpace(line[i])) {
        ++i;
    }
    // StartsEntityRecord wants the '#' in column 0, so an indented line is passed without its
    // blanks; the copy is made just for such lines.
    return i == 0 ? StartsEntityRecord(line) : StartsEntityRecord(line.substr(i));
}

// Cuts the lines of a splitter into statements.
class StatementScanner {
public:
    enum class Result {
        Statement,  // a statement ending in ';'
        Cut,        // a statement cut short by the line that follows it, or by the end
        NoHash,     // data: a statement not starting with '#'; the rest of its line is skipped
        NoEquals,   // data: no '=' on the line a record starts on; the rest of the line is skipped
        EndSection, // data: an "ENDSEC;" line; not consumed
        End         // no bytes remain after the current line
    };

    // `column` lets a scan begin in the middle of the splitter's current line, as for a record
    // that follows "DATA;" directly. `records` selects the data rules: statements must start with
    // '#', and the first line must hold an '='.
    StatementScanner(LineSplitter& splitter, size_t column, bool records)
        : lines(splitter), pos(column), dataMode(records) {}

    /** The next statement; `text` holds it without comments (blanks outside
     *  strings removed on its first line in data mode), `line` where it began. */
    Result Next(std::string& text, uint64_t& line);

    /** Column in the current line after the last statement. */
    size_t Column() const { return pos; }

private:
    bool AtLineStart() const { return pos == 0; }
    void NextLine() {
        ++lines;
        pos = 0;
    }

    // Shared with the caller, so the line position outlasts the scanner; the column does not and
    // has to be handed on separately.
    LineSplitter& lines;
    size_t pos;
    bool dataMode;
    bool inComment = false;
};

StatementScanner::Result StatementScanner::Next(std::string& text, uint64_t& line) {
    text.clear();
    bool active = false;
    bool inString = false;
    bool sawEquals = false;
    int64_t depth = 0;
    line = 0;

    while (lines) {
        const std::string& current = *lines;
        const uint64_t lineNo = lines.line_index() + 1;
        // This check ignores open strings and parentheses on purpose of recovery: a missing quote
        // or ')' costs one statement, not the rest of the section. The line found is left unread,
        // so the next call starts with it. Inside a comment the line is plain comment text and
        // cuts nothing.
        if (AtLineStart() && !inComment) {
            const bool terminator = dataMode ? (StartsRecordLine(current) || LineIs(current, "ENDSEC;"))
                                             : (LineIs(current, "DATA;") || LineIs(current, "ENDSEC;"));
            if (active && terminator) {
                return Result::Cut;
            }
        }

        const size_t size = current.size();
        while (pos < size) {
            const char c = current[pos];
            // At the end of a line `next` is '\0', so two-character tokens are recognised only
            // within one line.
            const char next = pos + 1 < size ? current[pos + 1] : '\0';
            if (inComment) {
                if (c == '*' && next == '/') {
                    inComment = false;
                    pos += 2;
                } else {
                    ++pos;
                }
                continue;
            }
            if (inString) {
                text.push_back(c);
                ++pos;
                if (c == '\'') {
                    // A doubled quote is an escaped quote: both characters are kept and the string
                    // stays open. In 'it''s;' the ';' is therefore still string text and does not
                    // end the statement.
                    if (next == '\'') {
                        text.push_back(next);
                        ++pos;
                    } else {
                        inString = false;
                    }
                }
                continue;
            }
            if (c == '/' && next == '*') {
                inComment = true;
                pos += 2;
                continue;
            }
            if (!active) {
                if (IsSpace(c)) {
                    ++pos;
                    continue;
                }
                // Tested only between statements, but at any column, so the end is also found in
                // "#1=A();ENDSEC;".
                if (dataMode && c == 'E' && current.compare(pos, 7, "ENDSEC;") == 0) {
                    return Result::EndSection;
                }
                if (dataMode && c != '#') {
                    line = lineNo;
                    NextLine();
                    return Result::NoHash;
                }
                active = true;
                line = lineNo;
            }
            ++pos;
            // "#1 = A (2)" becomes "#1=A(2)". Tabs, and blanks on continuation lines, are kept,
            // which is why AddRecord trims the type name. String contents never get here, as the
            // branch above handles them.
            if (c == ' ' && dataMode && lineNo == line) {
                continue;
            }
            text.push_back(c);
            switch (c) {
            case '\'':
                inString = true;
                break;
            case '(':
                ++depth;
                break;
            case ')':
                --depth;
                break;
            case '=':
                sawEquals = true;
                break;
            case ';':
                // Testing for <= 0 lets a statement with a surplus ')' still end: "#1=A());"
                // reaches its ';' at depth -1. With a missing ')', as in "#1=A((1);", the depth is
                // 1 and the text runs on until a record line, "ENDSEC;" or the end cuts it.
                if (depth <= 0) {
                    return Result::Statement;
                }
                break;
            default:
                break;
            }
        }
        // Limited to the statement's first line; once an '=' was seen there, the record may
        // continue over further lines.
        if (active && dataMode && lineNo == line && !sawEquals) {
            NextLine();
            return Result::NoEquals;
        }
        NextLine();
    }
    // Unfinished text is reported once as Cut; the next call finds no lines and returns End.
    return active ? Result::Cut : Result::End;
}

// The statement must begin with the 11 characters of "FILE_SCHEMA". In FILE_SCHEMA(('ABC')); the
// outer list is the argument list, the inner one holds the schema names, and 'ABC' is stored. An
// empty outer list leaves the header unchanged, while an empty inner list throws.
void ReadFileSchema(DB& db, const std::string& statement, uint64_t line) {
    const char* cursor = statement.c_str() + 11;
    SkipSpaces(&cursor);
    const std::shared_ptr<const EXPRESS::DataType> value = EXPRESS::DataType::Parse(cursor);
    const EXPRESS::LIST* outer = value->ToPtr<EXPRESS::LIST>();
    if (!outer || outer->GetSize() == 0) {
        return;
    }
    const EXPRESS::LIST* inner = (*outer)[0]->ToPtr<EXPRESS::LIST>();
    if (!inner) {
        throw SyntaxError("expected FILE_SCHEMA to be a list", line);
    }
    if (inner->GetSize() > 1) {
        DB::LogWarn(AddLineNumber("multiple schemas currently not supported", line));
    }
    const EXPRESS::STRING* name = inner->GetSize() ? (*inner)[0]->ToPtr<EXPRESS::STRING>() : nullptr;
    if (!name) {
        throw SyntaxError("expected FILE_SCHEMA to contain a single string literal", line);
    }
    DBAccess::Header(db).fileSchema = name->Get();
}

// Checks one record statement and enters it into the database.
void AddRecord(DB& db, const EXPRESS::ConversionSchema& schema, const std::string& s,
               uint64_t line, std::string& typeName) {
    const size_t equals = s.find('=');
    // Reached by a statement such as "#5;", whose ';' comes before the scanner can report NoEquals
    // at the line's end.
    if (equals == std::string::npos) {
        DB::LogWarn(AddLineNumber("expected token '='", line));
        return;
    }
    // Skips the '#', which the scanner guarantees as the first character in data mode. Zero is not
    // accepted as an id.
    const uint64_t id = strtoul10_64(s.c_str() + 1);
    if (id == 0) {
        DB::LogWarn(AddLineNumber("expected positive, numeric entity id", line));
        return;
    }
    const size_t open = s.find('(', equals);
    if (open == std::string::npos) {
        DB::LogWarn(AddLineNumber("expected token '('", line));
        return;
    }
    const size_t close = s.rfind(')');
    // The last ')' must stand directly before a ';', so "#1=A(1)x;" is rejected.
    if (close == std::string::npos || close < open || close + 1 >= s.size() || s[close + 1] != ';') {
        DB::LogWarn(AddLineNumber("expected token ')'", line));
        return;
    }

    DB::ObjectMap& objects = DBAccess::Objects(db);
    const auto existing = objects.find(id);
    if (existing != objects.end()) {
        DB::LogWarn(AddLineNumber("an object with the id #" + std::to_string(id) + " already exists",
                                  line));
    }

    size_t first = equals + 1;
    size_t last = open;
    while (first < last && IsSpace(s[first])) {
        ++first;
    }
    while (last > first && IsSpace(s[last - 1])) {
        --last;
    }
    typeName.assign(s, first, last - first);
    // Lower case is the form used for both the schema lookup and the tracked types below.
    for (char& c : typeName) {
        c = Ascii::ToLower(c);
    }
    const char* interned = schema.InternedName(typeName);
    // A type the schema does not know is dropped without a warning and its id is not entered.
    if (!interned) {
        return;
    }

    // Both parentheses are included. In "#12=A(1,'x');" open is 5 and close is 11, so 7 characters
    // are copied into 8 bytes; string::copy adds no terminator, hence the next assignment.
    const size_t length = close - open + 1;
    std::unique_ptr<char[]> args(new char[length + 1]);
    s.copy(args.get(), length, open);
    args[length] = '\0';
    // The record gets the interned name, not typeName's buffer, which the next record overwrites.
    const LazyObject* record = DBAccess::Add(db, id, line, interned, std::move(args));

    if (existing != objects.end()) {
        // With a duplicate id, the later record takes over the lookup.
        existing->second = record;
    } else {
        objects.emplace_hint(existing, id, record);
    }
    DB::ObjectMapByType& byType = DBAccess::ByType(db);
    // Uses find so that no entry appears for a type that ReadFile was not asked to track.
    const auto tracked = byType.find(typeName);
    if (tracked != byType.end()) {
        tracked->second.insert(record);
    }
}

} // namespace

bool StartsEntityRecord(const std::string& line) {
    if (line.empty() || line[0] != '#') {
        return false;
    }
    for (size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '=') {
            return true;
        }
        // This tells a record from a continuation line that starts with a reference: "#12 = A("
        // passes, but "#12,#13);" fails at the comma.
        if (c != ' ' && !IsDigit(c)) {
            return false;
        }
    }
    return false;
}

std::unique_ptr<DB> ReadFileHeader(std::shared_ptr<IOStream> stream) {
    auto reader = std::make_shared<LittleEndianStreamReader>(std::move(stream));
    std::unique_ptr<DB> db = DBAccess::Create(reader);
    LineSplitter& lines = *DBAccess::Lines(*db);

    // The first token and its ';', white space around them; some writers put a UTF-8 byte
    // order mark first. The header may go on on the same line.
    static const char kMagic[] = "ISO-10303-21";
    static const char kBom[] = "\xEF\xBB\xBF";
    const std::string& first = *lines;
    size_t at = first.compare(0, 3, kBom) == 0 ? 3 : 0;
    const auto blanks = [&first](size_t i) {
        while (i < first.size() && IsSpace(first[i])) {
            ++i;
        }
        return i;
    };
    at = blanks(at);
    const size_t magic = sizeof(kMagic) - 1;
    bool found = first.compare(at, magic, kMagic) == 0;
    if (found) {
        at = blanks(at + magic);
        found = at < first.size() && first[at] == ';';
    }
    if (!lines || !found) {
        throw SyntaxError("expected magic token: ISO-10303-21", 1);
    }
    size_t column = blanks(at + 1);
    // `first` refers to the splitter's current line, so its size has to be compared before the
    // splitter moves on.
    if (column >= first.size()) {
        ++lines;
        column = 0;
    }

    StatementScanner scanner(lines, column, false);
    std::string statement;
    uint64_t line = 0;
    for (;;) {
        const StatementScanner::Result result = scanner.Next(statement, line);
        // Without a DATA statement the DB is still returned; ReadFile then meets End at once and
        // marks it truncated.
        if (result == StatementScanner::Result::End) {
            break;
        }
        size_t start = 0;
        while (start < statement.size() && IsSpace(statement[start])) {
            ++start;
        }
        if (start) {
            statement.erase(0, start);
        }
        if (statement.compare(0, 11, "FILE_SCHEMA") == 0) {
            ReadFileSchema(*db, statement, line);
        } else if (result == StatementScanner::Result::Statement && statement == "DATA;") {
            // The DATA section begins after the statement, on this line or the next.
            if (scanner.Column() >= lines->size()) {
                if (lines) {
                    ++lines;
                }
                DBAccess::DataColumn(*db) = 0;
            } else {
                DBAccess::DataColumn(*db) = scanner.Column();
            }
            break;
        }
    }
    return db;
}

void ReadFile(DB& db, const EXPRESS::ConversionSchema& schema, const char* const* typesToTrack,
              size_t typesToTrackCount, const char* const* inverseIndicesToTrack,
              size_t inverseIndicesToTrackCount) {
    DBAccess::Begin(db, schema);
    for (size_t i = 0; i < typesToTrackCount; ++i) {
        // Creates the empty set that AddRecord later looks up, so this must precede the scan. The
        // names must be in lower case, as AddRecord compares lowered names.
        DBAccess::ByType(db)[typesToTrack[i]].clear();
    }
    for (size_t i = 0; i < inverseIndicesToTrackCount; ++i) {
        DBAccess::Whitelist(db).insert(schema.InternedName(inverseIndicesToTrack[i]));
    }

    LineSplitter* lines = DBAccess::Lines(db);
    // Starts as true so that a DB without a splitter, such as one already read, counts as
    // truncated; only EndSection clears it.
    bool reachedEnd = true;
    if (lines) {
        StatementScanner scanner(*lines, DBAccess::DataColumn(db), true);
        std::string statement;
        std::string typeName;
        uint64_t line = 0;
        for (bool reading = true; reading;) {
            switch (scanner.Next(statement, line)) {
            case StatementScanner::Result::Statement:
                AddRecord(db, schema, statement, line, typeName);
                break;
            case StatementScanner::Result::Cut:
                // A record the next record line, "ENDSEC;" or the end cut short.
                if (statement.find('(', statement.find('=')) == std::string::npos) {
                    DB::LogWarn(AddLineNumber("expected token '('", line));
                } else {
                    DB::LogWarn(AddLineNumber("expected token ')'", line));
                }
                break;
            case StatementScanner::Result::NoHash:
                DB::LogWarn(AddLineNumber("expected token '#'", line));
                break;
            case StatementScanner::Result::NoEquals:
                DB::LogWarn(AddLineNumber("expected token '='", line));
                break;
            case StatementScanner::Result::EndSection:
                reachedEnd = false;
                reading = false;
                break;
            case StatementScanner::Result::End:
                reading = false;
                break;
            }
        }
        reachedEnd = reachedEnd || !*lines;
    }
    if (reachedEnd) {
        DB::LogWarn("STEP: ignoring unexpected EOF");
        DBAccess::SetTruncated(db);
    }
    DB::LogDebug("STEP: got ", db.ObjectsById().size(), " object records with ",
                 db.InverseRefs().size(), " inverse index entries");
    DBAccess::ReleaseText(db);
}

} // namespace STEP
} // namespace Vorlix
