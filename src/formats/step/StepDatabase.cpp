// Errors, entity records, the database and the typed conversions of the STEP layer.
#include "formats/step/StepFile.h"

#include "common/fast_atof.h"

#include <vorlix/DefaultLogger.h>

#include <stdexcept>

namespace Vorlix {

// Builds the entities of a STEP file on demand and converts parsed EXPRESS values into their
// members. A LazyObject keeps a record's argument text until its first dereference; LazyInit then
// parses that text and calls the construct function the schema holds for the type. GenericConvert
// ends in the conversions at the bottom, where a reference becomes a pointer to another
// LazyObject, which is not built by that. Wrong kinds and absent entities surface as TypeError.
template <>
const std::string LogFunctions<STEP::DB>::log_prefix = "";

namespace STEP {

std::string AddLineNumber(const std::string& message, uint64_t line, const std::string& prefix) {
    if (line == kNone) {
        return prefix + message;
    }
    return prefix + "(line " + std::to_string(line) + ") " + message;
}

std::string AddEntityID(const std::string& message, uint64_t id, const std::string& prefix) {
    if (id == kNone) {
        return prefix + message;
    }
    return prefix + "(entity #" + std::to_string(id) + ") " + message;
}

SyntaxError::SyntaxError(const std::string& message, uint64_t line)
    : DeadlyImportError(AddLineNumber(message, line)) {}

TypeError::TypeError(const std::string& message, uint64_t entity, uint64_t line)
    : DeadlyImportError(AddLineNumber(AddEntityID(message, entity), line)) {}

EXPRESS::DataType::~DataType() = default;

// Virtual because ~LazyObject deletes the built entity through an Object pointer.
Object::~Object() = default;

namespace {

// Skips a string literal starting at the apostrophe `p`; returns the position
// after its closing apostrophe (or of the terminating NUL).
const char* SkipStringLiteral(const char* p) {
    for (++p; *p != '\0'; ++p) {
        if (*p == '\'') {
            // A doubled apostrophe stands for one inside the text, so 'it''s' ends at its fourth
            // apostrophe, not at the second.
            if (p[1] != '\'') {
                return p + 1;
            }
            ++p;
        }
    }
    return p;
}

} // namespace

LazyObject::LazyObject(DB& db, uint64_t entityId, uint64_t /*line*/, const char* type,
                       const char* args)
    : id(entityId), typeName(type), owner(db), argText(args), object(nullptr), building(false) {
    // The whitelist is a set of pointers and compares addresses, not characters, so type must be
    // the schema's interned name; an equal string stored elsewhere would not match.
    if (!db.inverseWhitelist.count(type)) {
        return;
    }
    IndexReferences();
}

void LazyObject::IndexReferences() {
    // Every '#n' inside the argument list (outside string literals) is a reference.
    int64_t depth = 0;
    // Scans the raw text so that indexing does not build the object. For id 9 and
    // ('#5',#12,(#13,#12)) it adds 12->9, 13->9 and 12->9 again: the quoted #5 is skipped, and the
    // multimap keeps the duplicate.
    for (const char* p = argText; *p != '\0';) {
        switch (*p) {
        case '(':
            ++depth;
            ++p;
            break;
        case ')':
            --depth;
            ++p;
            break;
        case '\'':
            p = SkipStringLiteral(p);
            break;
        case '#':
            if (depth > 0) {
                const char* end = p + 1;
                const uint64_t target = strtoul10_64(p + 1, &end);
                owner.refs.emplace(target, id);
                p = end;
            } else {
                ++p;
            }
            break;
        default:
            ++p;
        }
    }
}

LazyObject::~LazyObject() {
    delete object;
    delete[] argText;
}

void LazyObject::LazyInit() const {
    if (object) {
        return;
    }
    const EXPRESS::ConversionSchema* schema = owner.schema;
    // Null also for names the schema knows but cannot build, and before ReadFile has set a schema.
    const ConstructFunction construct = schema ? schema->FindConverter(typeName) : nullptr;
    if (!construct) {
        throw TypeError(std::string("unknown object type: ") + typeName, id);
    }
    // Converting a reference does not build its target, so entities may refer to each other. This
    // is reached when a construct function, while running, dereferences a chain leading back to
    // this record.
    if (building) {
        throw TypeError("cyclic reference while building the object", id);
    }

    // A failed build fails the same way again, without parsing the text once more (a record
    // many entities name, a relationship with a long list, would be parsed for each).
    if (failure) {
        // No id is passed because the stored text already has any prefix. Later attempts throw
        // TypeError even if the first one threw another class.
        throw TypeError(*failure);
    }
    Object* built = nullptr;
    building = true;
    try {
        const char* cursor = argText;
        // The parser copies strings out of the text and unwraps typed values by the schema. No
        // line is known here, so its errors carry none.
        const std::shared_ptr<const EXPRESS::LIST> params = EXPRESS::LIST::Parse(cursor, kNone, schema);
        built = construct(owner, *params);
    } catch (const TypeError& error) {
        building = false;
        // Adds this record's id; an error from a nested build then shows both ids, the outer one
        // first.
        const TypeError named(error.what(), id);
        failure.reset(new std::string(named.what()));
        throw named;
    } catch (const std::exception& error) {
        building = false;
        // Errors of the text (its syntax, the number parser's) and of the import fail alike
        // again; others, as an allocation failure, pass unchanged.
        if (dynamic_cast<const DeadlyImportError*>(&error) || dynamic_cast<const std::invalid_argument*>(&error) ||
            dynamic_cast<const std::overflow_error*>(&error)) {
            failure.reset(new std::string(error.what()));
        }
        throw;
    } catch (...) {
        building = false;
        throw;
    }
    building = false;
    // The text is released only after success; after a failure it stays until the destructor. The
    // object's id is set last, so a construct function still sees kNone there.
    delete[] argText;
    argText = nullptr;
    object = built;
    ++owner.evaluated;
    object->id = id;
}

DB::DB(const std::shared_ptr<LittleEndianStreamReader>& streamReader)
    : reader(streamReader), splitter(new LineSplitter(*streamReader, true, true)) {}

DB::~DB() {
    // The id and type maps hold bare pointers; the built objects and leftover texts are freed by
    // the records' destructors.
    records.clear();
}

const DB::ObjectSet* DB::ObjectsOfType(const std::string& type) const {
    const auto it = objectsByType.find(type);
    return it == objectsByType.end() ? nullptr : &it->second;
}

const LazyObject* DB::FindObject(uint64_t id) const {
    const auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second;
}

const LazyObject& DB::MustGetObject(uint64_t id) const {
    const LazyObject* found = FindObject(id);
    if (!found) {
        throw TypeError("requested entity is not present", id);
    }
    return *found;
}

namespace {

// The value held by a primitive of kind V; TypeError for any other value.
template <typename V, typename T>
void ConvertLiteral(T& out, const std::shared_ptr<const EXPRESS::DataType>& in) {
    // A null pointer counts as a wrong kind, and so does $, which parses to UNSET.
    const V* value = in ? in->ToPtr<V>() : nullptr;
    if (!value) {
        throw TypeError("type error reading literal field");
    }
    out = value->Get();
}

} // namespace

void InternGenericConvert<std::string>::operator()(std::string& out,
                                                   const std::shared_ptr<const EXPRESS::DataType>& in,
                                                   const DB&) const {
    // ENUMERATION derives from STRING, so .T. is accepted here and yields "T".
    ConvertLiteral<EXPRESS::STRING>(out, in);
}

void InternGenericConvert<double>::operator()(double& out,
                                              const std::shared_ptr<const EXPRESS::DataType>& in,
                                              const DB&) const {
    // An INTEGER is not converted: 5. parses to REAL and is accepted, 5 is a TypeError.
    ConvertLiteral<EXPRESS::REAL>(out, in);
}

void InternGenericConvert<int64_t>::operator()(int64_t& out,
                                               const std::shared_ptr<const EXPRESS::DataType>& in,
                                               const DB&) const {
    ConvertLiteral<EXPRESS::INTEGER>(out, in);
}

namespace Intern {

const LazyObject* ConvertReference(const std::shared_ptr<const EXPRESS::DataType>& in, const DB& db) {
    const EXPRESS::ENTITY* entity = in ? in->ToPtr<EXPRESS::ENTITY>() : nullptr;
    if (!entity) {
        throw TypeError("type error reading entity");
    }
    // An absent id gives null rather than an error; the resulting Lazy throws when it is
    // dereferenced, or converts to a null pointer.
    return db.FindObject(entity->Get());
}

const EXPRESS::LIST& CheckAggregate(const std::shared_ptr<const EXPRESS::DataType>& in,
                                    uint64_t minCount, uint64_t maxCount) {
    const EXPRESS::LIST* list = in ? in->ToPtr<EXPRESS::LIST>() : nullptr;
    if (!list) {
        throw TypeError("type error reading aggregate");
    }
    const uint64_t count = list->GetSize();
    // A wrong count is only logged and the elements are still converted; a maximum of 0 means
    // unbounded.
    if (count < minCount) {
        DB::LogWarn("too few aggregate elements");
    } else if (maxCount != 0 && count > maxCount) {
        DB::LogWarn("too many aggregate elements");
    }
    return *list;
}

void RethrowOfAggregate(const TypeError& error) {
    // Each enclosing list adds the suffix once, so a bad number two lists deep ends in "of
    // aggregate of aggregate".
    throw TypeError(std::string(error.what()) + " of aggregate");
}

} // namespace Intern

} // namespace STEP
} // namespace Vorlix
