// The generated binding against its own tables: the name table, the class
// of every entity, and for every converting class its argument-count message,
// the suffix of each argument and how '*' and '$' are taken.
#include "IfcSchemaTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace Vorlix::STEP;
using namespace VorlixTest;

namespace {

// Tells whether the object's dynamic type is T or derives from it; the pointer form of
// dynamic_cast gives null on a mismatch instead of throwing.
template <typename T>
bool Is(const Object& o) {
    return dynamic_cast<const T*>(&o) != nullptr;
}

// Reads the '*' bits of one class in the object's chain. The cast names ObjectHelper<T, N> because
// a derived object holds a separate derived_flags for each converting level, and bit k belongs to
// the attributes of T alone. An object that is not a T throws std::bad_cast.
template <typename T, size_t N>
unsigned long Flags(const Object& o) {
    return static_cast<const ObjectHelper<T, N>&>(dynamic_cast<const T&>(o)).derived_flags.to_ulong();
}

struct ClassEntry {
    const char* name;
    bool (*is)(const Object&);
    ConstructFunction construct;
    unsigned long (*flags)(const Object&);
};

// Turns one row of the included list into a ClassEntry, so its parts must stay in the order of
// that struct's fields. N has to be the count T's ObjectHelper base is declared with, or the
// static_cast in Flags does not compile.
#define VX_IFC_CLASS(T, N) {#T, &Is<IFC::T>, &ObjectHelper<IFC::T, N>::Construct, &Flags<IFC::T, N>},
const ClassEntry kClasses[] = {
#include "IfcSchemaClassList.inc"
};
#undef VX_IFC_CLASS

// An unknown name records a failure without stopping the test, and the first row is returned so
// that the caller still has a valid reference.
const ClassEntry& Entry(const std::string& name) {
    for (const ClassEntry& e : kClasses)
        if (name == e.name) return e;
    ADD_FAILURE() << "no class " << name;
    return kClasses[0];
}

class Tables {
public:
    Tables() {
        // Keyed by name, so a repeated class row would replace the earlier one and show up as a
        // smaller map.
        for (const TableClass& c : ReadBindingTable()) byName[c.name] = c;
    }

    /** The class and its ancestors, the class first. */
    std::vector<const TableClass*> Chain(const std::string& name) const {
        std::vector<const TableClass*> out;
        // The walk ends at the root, whose base is "" and so is not found. An unknown name gives
        // an empty chain. The pointers lead into byName and last only as long as this object.
        for (auto it = byName.find(name); it != byName.end(); it = byName.find(it->second.base))
            out.push_back(&it->second);
        return out;
    }

    /** The argument texts of a record of the class that its fills convert, each of the right kind. */
    std::vector<std::string> ValidArguments(const std::string& name) const {
        const std::vector<const TableClass*> chain = Chain(name);
        // The name must be in the table, since front() needs a non-empty chain. The record gets as
        // many arguments as the class itself reads; positions that no class in the chain converts
        // stay "$".
        std::vector<std::string> args(chain.front()->read, "$");
        for (const TableClass* c : chain)
            for (const TableAttr& a : c->attrs) args[a.index] = ValidArgument(a.held);
        return args;
    }

    /** The nearest class from the root down whose fill converts. */
    const TableClass* FirstConverting(const std::string& name) const {
        const TableClass* found = nullptr;
        // The chain runs from the class up to the root, so the last match kept is the one nearest
        // the root; null when no class in it converts.
        for (const TableClass* c : Chain(name))
            if (c->fill == "converts") found = c;
        return found;
    }

    std::map<std::string, TableClass> byName;
};

// Record(1, "IfcWall", {"'g'", "$"}) gives "#1=IFCWALL('g',$);" and a newline; no arguments give
// "()".
std::string Record(uint64_t id, const std::string& name, const std::vector<std::string>& args) {
    std::string out = "#" + std::to_string(id) + "=" + Upper(name) + "(";
    for (size_t i = 0; i < args.size(); ++i) out += (i ? "," : "") + args[i];
    return out + ");\n";
}

/** The error of building one record of the class with these arguments. */
std::string BuildError(const std::string& name, const std::vector<std::string>& args) {
    return IfcFile(Record(1, name, args)).BuildError(1);
}

} // namespace

TEST(IfcSchemaTable, HoldsEveryTypeNameWithItsConstructFunction) {
    EXPRESS::ConversionSchema schema;
    // The schema starts with a foreign name, which must be gone afterwards: GetSchema replaces the
    // map and does not add to it.
    const EXPRESS::ConversionSchema::ConverterMap stale = {{"notaname", &ObjectHelper<IFC::IfcWall, 0>::Construct}};
    schema = stale;
    IFC::GetSchema(schema);
    const auto& map = schema.GetConverters();
    EXPECT_EQ(map.size(), 980u);
    EXPECT_FALSE(schema.IsKnownName("notaname"));

    size_t none = 0, notImplemented = 0;
    std::set<ConstructFunction> classes;
    for (const auto& row : map) {
        if (!row.second)
            ++none;
        else if (row.second == &ObjectHelper<IFC::NotImplemented, 0>::Construct)
            ++notImplemented;
        else
            classes.insert(row.second);
    }
    EXPECT_EQ(none, 327u);
    EXPECT_EQ(notImplemented, 217u);
    // 980 - 327 - 217 leaves 436 rows, and the set holds 436 distinct functions, so no two names
    // share a class's construct function.
    EXPECT_EQ(classes.size(), 436u);

    EXPECT_EQ(schema.FindConverter("ifcwall"), (&ObjectHelper<IFC::IfcWall, 0>::Construct));
    EXPECT_EQ(schema.FindConverter("ifcownerhistory"), (&ObjectHelper<IFC::NotImplemented, 0>::Construct));
    // A null converter alone does not tell a known type without an entity from an unknown name;
    // IsKnownName does.
    EXPECT_EQ(schema.FindConverter("ifclabel"), nullptr);
    EXPECT_TRUE(schema.IsKnownName("ifclabel"));
    EXPECT_FALSE(schema.IsKnownName("ifctriangulatedfaceset"));
}

TEST(IfcSchemaClasses, EveryClassHasItsNameAndCastsExactlyToItsChain) {
    const Tables tables;
    ASSERT_EQ(tables.byName.size(), sizeof(kClasses) / sizeof(kClasses[0]));
    std::string records;
    std::vector<std::string> names;
    for (const ClassEntry& e : kClasses) {
        names.push_back(e.name);
        // The name is pushed first, so ids start at 1 and names[i] is record #i+1, which the loop
        // below relies on.
        records += Record(names.size(), e.name, tables.ValidArguments(e.name));
    }
    const IfcFile file(records);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(file.schema.FindConverter(Lower(names[i])), Entry(names[i]).construct);
        ASSERT_EQ(file.BuildError(i + 1), "");
        const Object& o = file.Get(i + 1);
        EXPECT_STREQ(o.className, names[i].c_str());
        EXPECT_EQ(o.id, i + 1);
        std::set<std::string> chain;
        for (const TableClass* c : tables.Chain(names[i])) chain.insert(c->name);
        // Every class is tried on every object: casts to the chain must succeed and all others
        // must fail.
        for (const ClassEntry& other : kClasses)
            EXPECT_EQ(other.is(o), chain.count(other.name) != 0) << "cast to " << other.name;
        EXPECT_EQ(Entry(names[i]).flags(o), 0u);
        EXPECT_FALSE(Is<IFC::NotImplemented>(o));
    }
}

TEST(IfcSchemaFill, TooFewArgumentsNameTheFirstClassThatMissesItsCount) {
    const Tables tables;
    size_t converting = 0;
    for (const auto& row : tables.byName) {
        const TableClass& c = row.second;
        if (c.fill != "converts") continue;
        ++converting;
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = tables.ValidArguments(c.name);
        EXPECT_EQ(BuildError(c.name, args), "");
        // The count is a minimum, so a surplus argument is ignored.
        args.push_back("'surplus'");
        EXPECT_EQ(BuildError(c.name, args), "");
        // Drops the surplus and the last needed argument. The ancestors still have enough, so the
        // error names this class.
        args.resize(c.read - 1);
        EXPECT_EQ(BuildError(c.name, args),
                  "(entity #1) expected " + std::to_string(c.read) + " arguments to " + c.name);
        const TableClass* root = tables.FirstConverting(c.name);
        // With no arguments the converting class nearest the root fails first, because fills run
        // from the root down: IFCCIRCLE() is refused by IfcConic and IFCCIRCLE(#3) by IfcCircle.
        EXPECT_EQ(BuildError(c.name, {}),
                  "(entity #1) expected " + std::to_string(root->read) + " arguments to " + root->name);
    }
    // Keeps the loop from passing on a table in which few or no classes convert.
    EXPECT_EQ(converting, 88u);
}

TEST(IfcSchemaFill, AnArgumentOfTheWrongKindNamesItsIndexClassAndType) {
    const Tables tables;
    for (const auto& row : tables.byName) {
        const TableClass& c = row.second;
        for (const TableAttr& a : c.attrs) {
            SCOPED_TRACE(c.name + "." + a.name);
            const std::string message = WrongKindMessage(a.held);
            std::vector<std::string> args = tables.ValidArguments(c.name);
            if (!message.empty()) {
                args[a.index] = WrongArgument(a.held);
                EXPECT_EQ(BuildError(c.name, args), "(entity #1) " + message + Suffix(c, a));
            }
            std::string element;
            int minCount = 0;
            if (ListElement(Required(a.held), element, minCount) && !WrongKindMessage(element).empty()) {
                // A valid element comes first, so the list itself is well formed and the second
                // element causes the error. For doubles the text is "(1.5,2)".
                args[a.index] = "(" + ValidArgument(element) + "," + WrongArgument(element) + ")";
                EXPECT_EQ(BuildError(c.name, args),
                          "(entity #1) " + WrongKindMessage(element) + " of aggregate" + Suffix(c, a));
            }
        }
    }
}

TEST(IfcSchemaFill, DerivedOnlyWhereSubclassesExistUnsetOnlyWhereOptional) {
    const Tables tables;
    for (const auto& row : tables.byName) {
        const TableClass& c = row.second;
        // k counts within this class's own attributes and is the bit number in its flags, while
        // a.index is the position in the whole record.
        for (size_t k = 0; k < c.attrs.size(); ++k) {
            const TableAttr& a = c.attrs[k];
            SCOPED_TRACE(c.name + "." + a.name);
            const std::string message = WrongKindMessage(a.held);
            for (const char* special : {"*", "$"}) {
                std::vector<std::string> args = tables.ValidArguments(c.name);
                args[a.index] = special;
                const IfcFile file(Record(1, c.name, args));
                const bool accepted = a.accepts.find(special) != std::string::npos;
                // A select takes either sign as a value even where the table does not list it, but
                // then no flag is set.
                if (accepted || message.empty()) {
                    ASSERT_EQ(file.BuildError(1), "") << special;
                    // Only an accepted '*' sets a bit: for the second attribute, k = 1, the flags
                    // are 2. A '$' leaves them at 0.
                    const unsigned long flag = *special == '*' && accepted ? 1ul << k : 0ul;
                    EXPECT_EQ(Entry(c.name).flags(file.Get(1)), flag) << special;
                } else {
                    EXPECT_EQ(file.BuildError(1), "(entity #1) " + message + Suffix(c, a)) << special;
                }
            }
        }
    }
}
