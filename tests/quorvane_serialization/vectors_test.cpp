/*
 * Exercises the dense, half-precision, sparse and bit vector types in their three outside forms:
 * JSON, text and bytes. JSON reading accepts an array or a string that holds one of the text
 * forms, and the tests pin down which exception each kind of bad input raises. The byte tests
 * compare exact layouts first and then feed the output back in, so an error shared by writer and
 * reader would still be noticed for the dense and bit types. Indices of sparse vectors are
 * zero-based in memory and one-based in text.
 */
#include "serialization/encode.h"
#include "serialization/errors.h"
#include "serialization/json_read.h"
#include "serialization/vectors.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quorvane::serialization {
namespace {

template <class T> T readJson(std::string_view json) {
    return fromJson<T>(json);
}

TEST(VectorKinds, DenseVectorsNeedFloatingPointElements) {
    // Whole-number literals are refused even though they could be converted. An element must be
    // written as a floating-point number, and one integer is enough to reject the array, as the
    // half vector below shows.
    EXPECT_THROW(readJson<Vector>("[1, 2]"), TypeError);
    EXPECT_EQ(readJson<Vector>("[1.0, 2.0]"), Vector({1.0, 2.0}));
    // The string is parsed as JSON a second time. Its exponent makes -2e3 a floating-point literal
    // even without a decimal point.
    EXPECT_EQ(readJson<Vector>(R"("[1.5,-2e3]")"), Vector({1.5, -2000.0}));
    EXPECT_EQ(readJson<HalfVector>("[0.5]"), HalfVector({0.5}));
    EXPECT_THROW(readJson<HalfVector>("[0.5, 1]"), TypeError);
    // The inner text is valid JSON of the wrong kind, hence a TypeError; the unclosed array in the
    // next case cannot be parsed at all and is a FormatError.
    EXPECT_THROW(readJson<Vector>(R"("{}")"), TypeError);
    EXPECT_THROW(readJson<Vector>(R"("[1.0")"), FormatError);
    EXPECT_EQ(encode(Vector({1.0, 2.5})), "[1.0,2.5]");
    EXPECT_EQ(Vector({1.0, 2.5}).toString(), "[1.0,2.5]");
    EXPECT_NE(Vector({1.0}), Vector({1.0, 0.0}));
}

TEST(VectorKinds, OtherDataNamesItsOwnType) {
    // The message names the kind of the data that was found, not the vector type that was asked
    // for, so one table serves the four types.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {"5", "No deserialization found for type int"},
        {"5.5", "No deserialization found for type double"},
        {"true", "No deserialization found for type bool"},
        {"{}", "No deserialization found for type Map<String, Object?>"},
    };
    for (const auto& c : cases) {
        try {
            readJson<SparseVector>(c.json);
            ADD_FAILURE() << c.json;
        } catch (const DeserializationTypeNotFoundException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_THROW(readJson<Vector>(c.json), DeserializationTypeNotFoundException);
        EXPECT_THROW(readJson<HalfVector>(c.json), DeserializationTypeNotFoundException);
        EXPECT_THROW(readJson<Bit>(c.json), DeserializationTypeNotFoundException);
    }
    EXPECT_THROW(readJson<Vector>("null"), TypeError);
    EXPECT_EQ(readJson<std::optional<Vector>>("null"), std::nullopt);
}

TEST(VectorKinds, SparseVectorFromDenseArray) {
    const SparseVector v = readJson<SparseVector>("[0.0, 1.5, 0.0, 2.0]");
    EXPECT_EQ(v.dimensions(), 4);
    EXPECT_EQ(v.indices(), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(v.values(), (std::vector<double>{1.5, 2.0}));
    EXPECT_EQ(encode(v), "[0.0,1.5,0.0,2.0]");
    EXPECT_EQ(v.toString(), "{2:1.5,4:2.0}/4");
    // Negative zero compares equal to zero and is dropped. NaN differs from zero, so it is kept as
    // an entry at index 1.
    const SparseVector negZero = SparseVector::fromDense(std::vector<double>{-0.0, std::nan("")});
    EXPECT_EQ(negZero.indices(), (std::vector<std::int64_t>{1}));
}

TEST(VectorKinds, SparseVectorTextForm) {
    EXPECT_EQ(SparseVector::parse("{1:1.5,3:2.0}/5"), SparseVector(5, {0, 2}, {1.5, 2.0}));
    EXPECT_EQ(SparseVector::parse("{}/3"), SparseVector(3, {}, {}));
    // Index 3 appears twice and its later value 4 replaces 1. After sorting, the one-based indices
    // 1 and 3 are stored as 0 and 2.
    EXPECT_EQ(SparseVector::parse("{3:1,1:2,3:4}/5"),
              SparseVector(5, {0, 2}, {2.0, 4.0}));                               // sorted, last wins
    EXPECT_EQ(SparseVector::parse("{1:0.0,2:7}/2"), SparseVector(2, {1}, {7.0})); // zeros dropped
    EXPECT_EQ(readJson<SparseVector>(R"("{2:1.5}/2")"), SparseVector(2, {1}, {1.5}));
    EXPECT_EQ(readJson<SparseVector>(R"("[0.0,1.5]")"), SparseVector(2, {1}, {1.5}));
    try {
        // Index 0 has its own exception kind and message. A bad number is a FormatError with a
        // short text, while the other malformed forms below quote the whole input.
        SparseVector::parse("{0:1.0}/3");
        ADD_FAILURE();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "SparseVector map is 1-indexed, but 0 was used.");
    }
    try {
        SparseVector::parse("{1:x}/3");
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "Invalid double");
    }
    // Besides broken syntax this covers an index beyond the dimensions (5 of 3), a negative index
    // and a negative dimension count.
    for (const char* bad :
         {"{1:1.0}/x", "{a:1.0}/3", "{/}/3", "{1:1,}/3", "{5:1.0}/3", "{-1:1.0}/3", "{}/-1"}) {
        try {
            SparseVector::parse(bad);
            ADD_FAILURE() << bad;
        } catch (const FormatError& e) {
            EXPECT_EQ(e.what(), "Invalid sparse vector string: " + std::string(bad));
        }
    }
    // The constructor does not sort as parse does; indices must already be in ascending order.
    EXPECT_THROW(SparseVector(3, {2, 1}, {1.0, 1.0}), ArgumentError);
}

TEST(VectorKinds, HugeSparseVectorsAreNotWrittenDensely) {
    // No entries, but two billion dimensions. The text form grows with the entries and stays
    // short, while a dense JSON array would need about 8 GB at four characters per element, so
    // encode refuses.
    const SparseVector huge = SparseVector::parse("{}/2000000000");
    EXPECT_EQ(huge.toString(), "{}/2000000000");
    EXPECT_THROW(encode(huge), EncodingError);
}

TEST(VectorKinds, BitFromArraysAndBitStrings) {
    EXPECT_EQ(readJson<Bit>("[true, false, 1, 0]").toString(), "1010");
    EXPECT_EQ(readJson<Bit>(R"("1010")"), readJson<Bit>("[true, false, 1, 0]"));
    EXPECT_EQ(readJson<Bit>(R"("[true,false]")").toString(), "10");
    // 1.0 sets the bit just as 1 does; 2, the string "1" and null leave it clear without an error.
    EXPECT_EQ(readJson<Bit>(R"([1.0, 2, "1", null])").toString(), "1000");
    try {
        // The string is judged as a bit string and fails, although the array of true and false
        // given as text above is accepted.
        readJson<Bit>(R"("[1,0]")");
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "Invalid bit string: [1,0]");
    }
    EXPECT_EQ(encode(Bit::parse("101")), "[true,false,true]");
    const Bit nine = Bit::parse("101000001");
    // Bits fill each byte from the highest down: 10100000 is A0, and the ninth bit starts a new
    // byte as 80.
    EXPECT_EQ(nine.bytes(), (std::vector<std::uint8_t>{0xA0, 0x80}));
    EXPECT_EQ(Bit(3, {0xFF}).toString(), "111"); // bits past the length are cleared
    // Nine bits need two bytes, and one was given.
    EXPECT_THROW(Bit(9, {0xFF}), ArgumentError);
}

TEST(VectorKinds, ByteFormsAreBigEndianAndChecked) {
    const Vector v({1.0, -2.0});
    // Two bytes of element count, two unused bytes that must be zero, then four bytes per element
    // as a 32-bit float: 1.0 is 3F800000 and -2.0 is C0000000.
    EXPECT_EQ(v.toBinary(), (std::vector<std::uint8_t>{0, 2, 0, 0, 0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0}));
    EXPECT_EQ(Vector::fromBinary(v.toBinary()), v);
    try {
        Vector::fromBinary(std::vector<std::uint8_t>{0, 0, 0, 1});
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "Expected unused byte to be 0.");
    }
    // The header announces two elements, which take 8 bytes, but a single byte follows.
    EXPECT_THROW(Vector::fromBinary(std::vector<std::uint8_t>{0, 2, 0, 0, 1}), FormatError);

    // 65504 is the largest finite half-precision value and the last number is the smallest
    // positive one, with the bit patterns 7BFF and 0001.
    const HalfVector h({1.0, -2.0, 65504.0, 5.960464477539063e-08});
    EXPECT_EQ(h.toBinary(), (std::vector<std::uint8_t>{0, 4, 0, 0, 0x3C, 0, 0xC0, 0, 0x7B, 0xFF, 0, 1}));
    EXPECT_EQ(HalfVector::fromBinary(h.toBinary()), h);
    try {
        HalfVector::fromBinary(std::vector<std::uint8_t>{0, 0, 1, 0});
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "expected unused to be 0");
    }
    EXPECT_TRUE(std::isinf(halfToDouble(0x7C00)));
    EXPECT_TRUE(std::isnan(halfToDouble(0x7E00)));
    // Values too large for half precision become infinity. 0.1 has no exact form and rounds to the
    // nearest one, 1638/16384.
    EXPECT_EQ(doubleToHalf(1e6), 0x7C00);
    EXPECT_EQ(halfToDouble(doubleToHalf(0.1)), 0.0999755859375);

    const SparseVector s(5, {0, 2}, {1.5, 2.0});
    EXPECT_EQ(SparseVector::fromBinary(s.toBinary()), s);
    auto bytes = s.toBinary();
    // Byte 11 is the last of the third four-byte header field, the unused one, after the
    // dimensions and the entry count.
    bytes[11] = 1;
    try {
        SparseVector::fromBinary(bytes);
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "Expected unused to be 0.");
    }
    EXPECT_THROW(
        SparseVector::fromBinary(std::vector<std::uint8_t>{0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}),
        FormatError);

    const Bit b = Bit::parse("101000001");
    // A bit vector has a four-byte length counted in bits, here 9, followed by the packed bytes.
    // Cutting off the second byte leaves too few for that length.
    EXPECT_EQ(b.toBinary(), (std::vector<std::uint8_t>{0, 0, 0, 9, 0xA0, 0x80}));
    EXPECT_EQ(Bit::fromBinary(b.toBinary()), b);
    EXPECT_THROW(Bit::fromBinary(std::vector<std::uint8_t>{0, 0, 0, 9, 0xA0}), FormatError);
}

} // namespace
} // namespace quorvane::serialization
