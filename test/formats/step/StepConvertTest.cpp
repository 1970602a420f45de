// Typed access to entities, generic conversion and lazy construction.
#include "StepToySchema.h"

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace VorlixTest::Step;

namespace {

// Parses one value without a schema, so a typed value such as TOYLENGTH(1.) cannot be used here:
// it would be read as a number and throw. The cursor is local, so text left over after the value
// goes unnoticed.
std::shared_ptr<const X::DataType> Value(const char* text) {
    const char* cursor = text;
    return X::DataType::Parse(cursor);
}

// Gives back the TypeError text, or "no error" so that a failed comparison reads clearly. The
// member comes in by reference, which lets the caller check what a failed conversion left in it.
template <typename Member>
std::string ConvertError(Member& member, const char* text, const DB& db) {
    try {
        GenericConvert(member, Value(text), db);
    } catch (const TypeError& e) {
        return e.what();
    }
    return "no error";
}

// Reading builds no objects, so one database can hold good records next to ones that fail when
// built: #6 has an integer among reals, #7 a type without a construct function, #8 too few
// arguments and #12 a reference to itself. The fixture is set up anew per test, so build counts
// start at zero.
class StepConvert : public ::testing::Test {
protected:
    void SetUp() override {
        schema = MakeToySchema();
        db = ReadAll(StepFile("#1=TOYPOINT((1.,2.,3.));\n"
                              "#2=TOYPOINT((4.,5.));\n"
                              "#3=TOYLINE(#1,#2,'edge');\n"
                              "#4=TOYLINE(#1,#99,$);\n"
                              "#5=TOYLINE(#1,#3,$);\n"
                              "#6=TOYPOINT((1.,2,3.));\n"
                              "#7=TOYLABEL('x');\n"
                              "#8=TOYLINE(#1);\n"
                              "#9=TOYPAIR(#1,#8);\n"
                              "#10=TOYBOOM();\n"
                              "#11=TOYPOINT((1.,2.)x);\n"
                              "#12=TOYPAIR(#12,#1);\n"
                              "#13=TOYPOINT((1.,-,2.));\n"
                              "#14=TOYPOINT((99999999999999999999.));\n"),
                     *schema);
    }
    // Must stay declared before db: members are destroyed in reverse order, so the database goes
    // while the schema it points to is still alive.
    std::unique_ptr<X::ConversionSchema> schema;
    std::unique_ptr<DB> db;
};

TEST_F(StepConvert, LiteralMembersAcceptOnlyTheirKind) {
    std::string text;
    double real = 0;
    int64_t integer = 0;
    // A string member takes enumerations as well as strings; the dots or quotes are not part of
    // the stored text.
    GenericConvert(text, Value(".ELEMENT."), *db);
    EXPECT_EQ("ELEMENT", text);
    GenericConvert(text, Value("'w'"), *db);
    EXPECT_EQ("w", text);
    GenericConvert(real, Value("2.5"), *db);
    EXPECT_EQ(2.5, real);
    GenericConvert(integer, Value("-7"), *db);
    EXPECT_EQ(-7, integer);

    for (const char* wrong : {"1", "2.5", "#1", "$", "(1)"}) {
        EXPECT_EQ("type error reading literal field", ConvertError(text, wrong, *db)) << wrong;
    }
    // Numbers are not converted between kinds: the integer 1 is refused by a real member here, and
    // the real 1. by an integer member below.
    for (const char* wrong : {"1", "'1.5'", "*"}) {
        EXPECT_EQ("type error reading literal field", ConvertError(real, wrong, *db)) << wrong;
    }
    for (const char* wrong : {"1.", ".T."}) {
        EXPECT_EQ("type error reading literal field", ConvertError(integer, wrong, *db)) << wrong;
    }
}

TEST_F(StepConvert, ReferencesSelectsAndOptionalValues) {
    Lazy<ToyPoint> ref;
    GenericConvert(ref, Value("#2"), *db);
    // The cast to a pointer gives null, not an exception, when the reference is empty or the
    // object has another class.
    ASSERT_NE(nullptr, static_cast<const ToyPoint*>(ref));
    EXPECT_EQ(2u, ref->coords.size());
    EXPECT_EQ(2u, ref->id);
    EXPECT_EQ("type error reading entity", ConvertError(ref, "'#2'", *db));
    // An omitted value is not a valid reference or literal, so a construct function with an
    // optional member has to test for UNSET before converting, as ConstructLine does for the name.
    EXPECT_EQ("type error reading entity", ConvertError(ref, "$", *db));

    // A missing id gives an empty reference.
    GenericConvert(ref, Value("#99"), *db);
    EXPECT_EQ(nullptr, static_cast<const ToyPoint*>(ref));
    try {
        (void)ref->coords;
        ADD_FAILURE() << "no error";
    } catch (const TypeError& e) {
        EXPECT_STREQ("requested entity is not present", e.what());
    }
    // A reference to another class converts, and fails only when used.
    GenericConvert(ref, Value("#3"), *db);
    EXPECT_EQ(nullptr, static_cast<const ToyPoint*>(ref));
    // A C++ reference cannot be null, so the wrong class shows up as std::bad_cast here.
    EXPECT_THROW((void)static_cast<const ToyPoint&>(ref), std::bad_cast);

    std::shared_ptr<const X::DataType> select;
    const auto value = Value("$");
    GenericConvert(select, value, *db);
    // Compares addresses, not contents: a select member shares the parsed value instead of
    // converting it.
    EXPECT_EQ(value.get(), select.get());

    Maybe<std::string> name;
    EXPECT_FALSE(name);
    EXPECT_EQ("type error reading literal field", ConvertError(name, "3", *db));
    // A failed conversion must not mark the optional value as present.
    EXPECT_FALSE(name);
    GenericConvert(name, Value("'n'"), *db);
    ASSERT_TRUE(name);
    EXPECT_EQ("n", name.Get());

    Maybe<ListOf<X::REAL, 1, 3>> coords;
    // The first element is a valid real and the second an integer, so the conversion fails midway
    // through the list and the optional value must still stay empty.
    EXPECT_EQ("type error reading literal field of aggregate", ConvertError(coords, "(1.,2)", *db));
    EXPECT_FALSE(coords);
}

TEST_F(StepConvert, AggregatesWarnOutsideTheirBoundsAndKeepEveryElement) {
    struct Case {
        const char* text;
        size_t size;
        // Null means the size is within the bounds and no warning may appear.
        const char* warning;
    };
    const Case cases[] = {
        {"(1.,2.,3.)", 3, nullptr},
        {"(1.,2.,3.,4.)", 4, "too many aggregate elements"},
        {"()", 0, "too few aggregate elements"},
    };
    for (const Case& c : cases) {
        // A new logger per case, so the counts below cover a single conversion.
        VorlixTest::ScopedTestLogger log;
        ListOf<X::REAL, 1, 3> list;
        GenericConvert(list, Value(c.text), *db);
        EXPECT_EQ(c.size, list.size()) << c.text;
        // Both bound warnings contain these words, so a count of 1 also rules out the other one.
        EXPECT_EQ(c.warning ? 1u : 0u, log.record().count("aggregate elements")) << c.text;
        if (c.warning) {
            EXPECT_TRUE(log.record().contains(c.warning)) << c.text;
        }
    }

    ListOf<X::INTEGER, 3, 3> ints;
    GenericConvert(ints, Value("(1,-2,3)"), *db);
    EXPECT_EQ((std::vector<int64_t>{1, -2, 3}), static_cast<const std::vector<int64_t>&>(ints));

    ListOf<Lazy<ToyPoint>, 1> refs;
    GenericConvert(refs, Value("(#1,#99,#2)"), *db);
    ASSERT_EQ(3u, refs.size());
    EXPECT_EQ(db->FindObject(1), refs[0].obj);
    // The missing #99 keeps its slot with a null object, so the elements after it do not shift.
    EXPECT_EQ(nullptr, refs[1].obj);

    ListOf<X::DataType, 1, 2> selects;
    GenericConvert(selects, Value("(.T.,$)"), *db);
    ASSERT_EQ(2u, selects.size());
    // An omitted element is stored as an UNSET value and is not dropped from the list.
    EXPECT_NE(nullptr, selects[1]->ToPtr<X::UNSET>());

    ListOf<X::REAL, 1, 3> reals;
    // The ending "of aggregate" in the next two messages tells a bad element from a value that is
    // no list at all, as here.
    EXPECT_EQ("type error reading aggregate", ConvertError(reals, "1.", *db));
    EXPECT_EQ("type error reading literal field of aggregate", ConvertError(reals, "(1.,2,3.)", *db));
    EXPECT_EQ("type error reading entity of aggregate", ConvertError(refs, "(#1,2)", *db));
}

TEST_F(StepConvert, ObjectsAreBuiltOnFirstUseOnly) {
    const LazyObject& line = db->MustGetObject(3);
    EXPECT_FALSE(line.IsBuilt());
    EXPECT_STREQ("(#1,#2,'edge')", line.GetArgs());
    EXPECT_EQ(0u, db->EvaluatedCount());

    // Casting to a class the entity is not still builds it.
    EXPECT_EQ(nullptr, line.ToPtr<ToyPoint>());
    EXPECT_TRUE(line.IsBuilt());
    // The argument text is gone once the object is built, so a pointer from GetArgs must not be
    // kept across a build.
    EXPECT_EQ(nullptr, line.GetArgs());
    EXPECT_EQ(1u, db->EvaluatedCount());
    EXPECT_THROW(line.To<ToyPoint>(), std::bad_cast);

    const ToyLine& l = line.To<ToyLine>();
    EXPECT_EQ(3u, l.id);
    EXPECT_STREQ("ToyLine", l.className);
    EXPECT_EQ("edge", l.name.Get());
    // References are not followed while building.
    EXPECT_FALSE(db->MustGetObject(2).IsBuilt());
    EXPECT_EQ((std::vector<double>{4., 5.}), static_cast<const std::vector<double>&>(l.end->coords));
    EXPECT_TRUE(db->MustGetObject(2).IsBuilt());
    // The two are #3 and #2. Point #1 is the start of the line, but nothing has used it yet.
    EXPECT_EQ(2u, db->EvaluatedCount());
}

TEST_F(StepConvert, MissingEntitiesAndSelectResolution) {
    try {
        db->MustGetObject(99);
        ADD_FAILURE() << "no error";
    } catch (const TypeError& e) {
        EXPECT_STREQ("(entity #99) requested entity is not present", e.what());
    }
    EXPECT_EQ(nullptr, db->FindObject(99));

    EXPECT_EQ(nullptr, Value("'text'")->ResolveSelectPtr<ToyPoint>(*db));
    // A value that is no reference and an object of another class both resolve to null, while a
    // reference to an id that is not in the file throws, as the #98 case below shows.
    EXPECT_EQ(nullptr, Value("#3")->ResolveSelectPtr<ToyPoint>(*db));
    EXPECT_EQ(db->FindObject(1)->ToPtr<ToyPoint>(), Value("#1")->ResolveSelectPtr<ToyPoint>(*db));
    try {
        Value("#98")->ResolveSelectPtr<ToyPoint>(*db);
        ADD_FAILURE() << "no error";
    } catch (const TypeError& e) {
        EXPECT_STREQ("(entity #98) requested entity is not present", e.what());
    }

    // #4 builds although its end refers to the missing #99. Its name stays unset because
    // ConstructLine skips the conversion of "$".
    const ToyLine& dangling = db->MustGetObject(4).To<ToyLine>();
    EXPECT_EQ(nullptr, static_cast<const ToyPoint*>(dangling.end));
    EXPECT_FALSE(dangling.name);
}

TEST_F(StepConvert, BuildErrorsCarryTheEntity) {
    struct Case {
        uint64_t id;
        const char* message;
    };
    const Case cases[] = {
        {6, "(entity #6) type error reading literal field of aggregate"},
        {7, "(entity #7) unknown object type: toylabel"},
        {8, "(entity #8) expected 3 arguments to ToyLine"},
        // Nested builds stack the prefixes.
        {9, "(entity #9) (entity #8) expected 3 arguments to ToyLine"},
        // Parse errors pass without the entity.
        {11, "unexpected token, expected ',' or ')' token after list element"},
        {12, "(entity #12) (entity #12) cyclic reference while building the object"},
        // So do the number parser's.
        {13, "The string \",2.))\" cannot be converted into a value."},
        {14, "Converting the string \"9.))\" into a value resulted in overflow."},
    };
    for (const Case& c : cases) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                // For #12, ConstructPair calls LazyInit on the object that is being built. The
                // inner call fails with one "(entity #12)" prefix and the outer build adds a
                // second, hence the doubled text.
                db->MustGetObject(c.id).LazyInit();
                ADD_FAILURE() << "no error for #" << c.id;
            } catch (const TypeError& e) {
                EXPECT_STREQ(c.message, e.what()) << "#" << c.id << " attempt " << attempt;
            } catch (const std::exception& e) {
                // A later build throws the stored failure instead of parsing the text again.
                EXPECT_EQ(0, attempt) << "#" << c.id;
                // The number errors of #13 and #14 arrive here on the first attempt. On the second
                // they must come as a TypeError with the same text, or the check of the attempt
                // fails.
                EXPECT_STREQ(c.message, e.what()) << "#" << c.id << " attempt " << attempt;
            }
        }
        EXPECT_FALSE(db->MustGetObject(c.id).IsBuilt());
    }

    // Other errors pass unchanged; the record stays unbuilt with its text.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(db->MustGetObject(10).LazyInit(), std::runtime_error);
    }
    EXPECT_STREQ("()", db->MustGetObject(10).GetArgs());
    // Only #1, which #9 built before its second reference failed.
    EXPECT_EQ(1u, db->EvaluatedCount());
}

} // namespace
