/*
 * Exercises the array wrappers through their public calls, in three groups: one-dimensional lists
 * of values, name/value structs, and the thin layer over the platform array calls. Elements are
 * read back through GetAt, Lookup or GetElement, and V exposes the VARIANT inside a value so that
 * its exact type can be checked. Failures come in two kinds: invalid_substitution for a wrong type
 * or argument, and an OLE error code, captured by OleErrorOf, from the platform calls.
 */
#include "libs/typeshift/ole_safe_array.h"
#include "libs/typeshift/typeshift_testing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using typeshift_testing::OleErrorOf;
using typeshift_testing::V;

// A null string reads as empty here, so tests that must tell the two apart look at c_str()
// themselves.
std::u16string TextOf(const ole_variant& v) { return v.c_str() ? std::u16string(v.c_str()) : u""; }

TEST(VariantArray, AddGrowsOneElementAtATime) {
  COleVariantArray a;
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.GetUpperBound(), -1);
  EXPECT_EQ(a.Add(1L), 0);
  EXPECT_EQ(a.Add("two"), 1);
  EXPECT_EQ(a.Add(3.0), 2);
  EXPECT_EQ(a.GetSize(), 3);
  EXPECT_EQ(a.GetUpperBound(), 2);
  EXPECT_EQ(a.GetDim(), 1u);
  // The array's element type is VARIANT although the three values added have three different
  // types.
  EXPECT_EQ(a.GetElemSize(), sizeof(VARIANT));
  long l = 0;
  a[0] >> l;
  EXPECT_EQ(l, 1);
  EXPECT_EQ(TextOf(a.GetAt(1)), u"two");
  double d = 0;
  a[2] >> d;
  EXPECT_EQ(d, 3.0);
  EXPECT_EQ(OleErrorOf([&] { a.GetAt(3); }), DISP_E_BADINDEX);
  EXPECT_EQ(OleErrorOf([&] { a.GetAt(-1); }), DISP_E_BADINDEX);
}

TEST(VariantArray, AddOverloadsBuildTheseValues) {
  COleVariantArray a;
  const unsigned char bytes[] = {7, 8};
  a.Add(static_cast<unsigned char>(200));
  a.Add(static_cast<signed char>(-2));
  a.Add(static_cast<unsigned short>(65535));
  a.Add(static_cast<short>(1), VT_BOOL);
  a.Add(5, VT_ERROR);
  a.Add(1.5f);
  a.Add("raw", VT_BYTESTRING);
  a.Add(static_cast<const unsigned short*>(nullptr));
  a.Add(bytes, 2u);
  // The expected types follow the order of the Add calls. signed char and unsigned short widen to
  // VT_I4, which is why 65535 survives below, and the two-byte block is one nested array, giving
  // nine elements from nine calls.
  const VARTYPE types[] = {VT_UI1, VT_I4,   VT_I4,   VT_BOOL,          VT_ERROR,
                           VT_R4,  VT_BSTR, VT_BSTR, VT_ARRAY | VT_UI1};
  ASSERT_EQ(a.GetSize(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(V(a[i]).vt, types[i]) << i;
  EXPECT_EQ(V(a[1]).lVal, -2);
  EXPECT_EQ(V(a[2]).lVal, 65535);
  // A byte string stores one byte for each character; the same text as UTF-16 would take 6 bytes.
  EXPECT_EQ(SysStringByteLen(a[6].c_str()), 3u);
  EXPECT_EQ(a[7].c_str(), nullptr);
}

TEST(VariantArray, CountedConstructors) {
  const unsigned char bytes[] = {1, 2, 3, 4};
  COleVariantArray fromBytes(bytes, 4ul);
  ASSERT_EQ(fromBytes.GetSize(), 4);
  VARTYPE vt;
  ASSERT_EQ(SafeArrayGetVartype(static_cast<VARIANT*>(fromBytes)->parray, &vt), S_OK);
  EXPECT_EQ(vt, VT_VARIANT);  // values, not a byte array
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(V(fromBytes[i]).vt, VT_UI1);
    EXPECT_EQ(V(fromBytes[i]).bVal, bytes[i]);
  }

  const unsigned short shorts[] = {1, 65535};
  COleVariantArray fromShorts(shorts, 2ul);
  EXPECT_EQ(V(fromShorts[1]).vt, VT_I2);
  // 65535 is 0xFFFF, which is -1 when read as a signed 16-bit number.
  EXPECT_EQ(V(fromShorts[1]).iVal, -1);

  const unsigned long longs[] = {7, 0xFFFFFFFFul};
  COleVariantArray fromLongs(longs, 2ul);
  EXPECT_EQ(V(fromLongs[0]).vt, VT_I4);
  EXPECT_EQ(V(fromLongs[1]).lVal, -1);

  const unsigned int ints[] = {3};
  EXPECT_EQ(V(COleVariantArray(ints, 1ul)[0]).lVal, 3);

  const char* words[] = {"日本", nullptr};
  COleVariantArray fromWords(words, 2ul);
  EXPECT_EQ(TextOf(fromWords[0]), u"日本");
  EXPECT_EQ(V(fromWords[1]).vt, VT_BSTR);
  // The null entry keeps its place as a VT_BSTR with no string behind it.
  EXPECT_EQ(fromWords[1].c_str(), nullptr);
  // Elements of a typed array come back as values of that type, and Add refuses them.
  EXPECT_THROW(fromShorts.Add(1L), ole_variant_exception::invalid_substitution);

  EXPECT_THROW(COleVariantArray(bytes, 0ul), ole_variant_exception::invalid_substitution);
  EXPECT_THROW(COleVariantArray(words, 0ul), ole_variant_exception::invalid_substitution);
}

TEST(VariantArray, NestedValuesAreCopies) {
  COleVariantArray inner;
  inner.Add(1L);
  COleVariantStruct member;
  member.Add("k", "v");
  COleVariantArray outer;
  outer.Add(inner);
  outer.Add(member);
  inner.Add(2L);  // later changes do not reach the copy
  // The copy was made when inner was added, so it has one element although inner now has two.
  COleVariantArray back(outer[0]);
  EXPECT_EQ(back.GetSize(), 1);
  COleVariantStruct s(outer[1]);
  ole_variant v;
  EXPECT_EQ(s.Lookup("k", v), 1);
  EXPECT_EQ(TextOf(v), u"v");

  COleVariantArray copy(outer);
  EXPECT_EQ(copy == outer, 1);
  // Self-assignment must keep both elements; freeing the old array before copying the source would
  // lose them.
  copy = copy;
  EXPECT_EQ(copy.GetSize(), 2);
  copy.Add(3L);
  EXPECT_EQ(copy == outer, 0);
  EXPECT_EQ(outer.GetSize(), 2);
}

TEST(VariantStruct, AddAndLookup) {
  COleVariantStruct s;
  EXPECT_EQ(s.IsEmpty(), 1);
  EXPECT_EQ(s.GetCount(), 0);
  // Starts with a value so that a lookup in an empty struct can be seen to leave it alone.
  ole_variant out("untouched");
  EXPECT_EQ(s.Lookup("a", out), 0);
  EXPECT_EQ(TextOf(out), u"untouched");

  EXPECT_EQ(s.Add("a", 1L), 0);
  EXPECT_EQ(s.Add("b", "two"), 1);
  // A repeated name appends a third member instead of replacing the first.
  EXPECT_EQ(s.Add("a", 3L), 2);
  EXPECT_EQ(s.GetCount(), 3);
  EXPECT_EQ(s.IsEmpty(), 0);
  EXPECT_EQ(s.GetDim(), 2u);

  long l = 0;
  EXPECT_EQ(s.Lookup("a", out), 1);
  out >> l;
  EXPECT_EQ(l, 1);  // the first of duplicate names wins
  EXPECT_EQ(s.Lookup("b", out), 1);
  EXPECT_EQ(TextOf(out), u"two");
  EXPECT_EQ(s.Lookup("A", out), 0);  // case-sensitive
  EXPECT_EQ(s.Lookup("c", out), 0);
  // The failed search passed a, b and a, so out now holds the name of the third member, not the
  // earlier "two".
  EXPECT_EQ(TextOf(out), u"a");  // the last name examined

  // Name and value of each member lie side by side: (0,k) then (1,k).
  LONG index[2] = {0, 1};
  VARIANT e;
  VariantInit(&e);
  s.GetElement(index, &e);
  EXPECT_EQ(std::u16string(e.bstrVal), u"b");
  // GetElement handed out a copy with its own string, which the caller has to free.
  VariantClear(&e);
  LONG lo, hi;
  // Dimensions count from 1. The first has the two positions name and value, so its upper bound is
  // 1.
  s.GetUBound(1, &hi);
  s.GetLBound(2, &lo);
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(lo, 0);
}

TEST(VariantStruct, MemberNamesAndValuesInShiftJis) {
  COleVariantStruct s;
  // SYSTEMTIME runs year, month, day of week, day, so the 0 after 12 is the weekday and 31 is the
  // day.
  SYSTEMTIME st{2005, 12, 0, 31, 23, 59, 58, 0};
  s.Add("名前", u"値");
  s.Add("date", st);
  ole_variant out;
  ASSERT_EQ(s.Lookup("名前", out), 1);
  EXPECT_EQ(TextOf(out), u"値");
  ASSERT_EQ(s.Lookup("date", out), 1);
  EXPECT_EQ(V(out).vt, VT_DATE);
}

TEST(VariantStruct, RefusesValuesThatAreNotStructs) {
  ole_variant i4(5L);
  // Braces matter: with parentheses this statement would declare a variable named i4 and nothing
  // would throw.
  EXPECT_THROW(COleVariantStruct{i4}, ole_variant_exception::invalid_substitution);
  EXPECT_THROW(COleVariantArray{i4}, ole_variant_exception::invalid_substitution);
  COleVariantStruct s;
  s.Add("k", 1L);
  EXPECT_THROW(s = i4, ole_variant_exception::invalid_substitution);
  EXPECT_EQ(s.GetCount(), 1);  // the old value stays
  VARIANT raw;
  VariantInit(&raw);
  raw.vt = VT_I4;
  EXPECT_THROW(s.Attach(raw), ole_variant_exception::invalid_substitution);

  // A one-dimensional array read as a struct fails cleanly.
  COleVariantArray a;
  a.Add(1L);
  // Construction succeeds because the value is an array; the missing second dimension shows when
  // Lookup reads a name.
  COleVariantStruct wrong(static_cast<VARIANT const*>(a));
  ole_variant out;
  EXPECT_EQ(OleErrorOf([&] { wrong.Lookup("k", out); }), DISP_E_BADINDEX);
  // So does a two-dimensional array of numbers.
  ole_safe_array numbers;
  // Two positions by one member is the shape of a struct, so here the VT_I4 element type is what
  // gets refused.
  unsigned long counts[2] = {2, 1};
  numbers.Create(VT_I4, 2, counts);
  COleVariantStruct typed(static_cast<VARIANT const*>(numbers));
  EXPECT_THROW(typed.Lookup("k", out), ole_variant_exception::invalid_substitution);
}

TEST(SafeArrayWrapper, CreateChecksItsArguments) {
  SAFEARRAYBOUND b{1, 0};
  struct Case {
    VARTYPE vt;
    unsigned long dims;
    SAFEARRAYBOUND* bounds;
  };
  const Case bad[] = {{VT_I4, 0, &b},           {VT_I4, 1, nullptr},     {VT_EMPTY, 1, &b},
                      {VT_NULL, 1, &b},         {VT_I4 | 0x1000, 1, &b}, {VT_I4 | VT_ARRAY, 1, &b},
                      {VT_I4 | VT_BYREF, 1, &b}};
  ole_safe_array a;
  for (const Case& c : bad)
    EXPECT_THROW(a.Create(c.vt, c.dims, c.bounds), ole_variant_exception::invalid_substitution);
  // The cast picks the overload that takes counts; a bare nullptr would fit both pointer types.
  EXPECT_THROW(a.Create(VT_I4, 1, static_cast<unsigned long*>(nullptr)),
               ole_variant_exception::invalid_substitution);
  EXPECT_THROW(a.CreateOneDim(VT_I4, 0), ole_variant_exception::invalid_substitution);

  const int values[] = {10, 20, 30};
  a.CreateOneDim(VT_I4, 3, values, -1);
  EXPECT_EQ(a.GetOneDimSize(), 3u);
  // With a lower bound of -1 the values 10, 20 and 30 sit at -1, 0 and 1, so index 1 is the last
  // one.
  LONG index = 1, got = 0;
  a.GetElement(&index, &got);
  EXPECT_EQ(got, 30);
  a.ResizeOneDim(5);
  LONG lo;
  a.GetLBound(1, &lo);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(a.GetOneDimSize(), 5u);

  unsigned long counts[2] = {2, 2};
  a.Create(VT_R8, 2, counts);
  EXPECT_THROW(a.ResizeOneDim(3), ole_variant_exception::invalid_substitution);
  // The refused resize left the array of 8-byte doubles in place.
  EXPECT_EQ(a.GetElemSize(), 8u);
}

TEST(SafeArrayWrapper, EqualityIgnoresLowerBounds) {
  const unsigned char bytes[] = {1, 2, 3};
  ole_safe_array a, b, c;
  a.CreateOneDim(VT_UI1, 3, bytes, 0);
  b.CreateOneDim(VT_UI1, 3, bytes, 5);
  c.CreateOneDim(VT_UI1, 2, bytes, 0);
  EXPECT_EQ(a == b, 1);
  EXPECT_EQ(a == *static_cast<VARIANT*>(b)->parray, 1);
  EXPECT_EQ(a == c, 0);
  EXPECT_TRUE(safe_array_equal(nullptr, nullptr));
  EXPECT_FALSE(safe_array_equal(static_cast<VARIANT*>(a)->parray, nullptr));
  ole_variant bv(static_cast<VARIANT const*>(b));
  EXPECT_TRUE(ole_variant(static_cast<VARIANT const*>(a)) == bv);
  // Different dimension counts or element sizes differ.
  unsigned long counts[2] = {3, 1};
  ole_safe_array twoDims;
  twoDims.Create(VT_UI1, 2, counts);
  EXPECT_EQ(a == *static_cast<VARIANT*>(twoDims)->parray, 0);
  ole_safe_array shorts;
  shorts.CreateOneDim(VT_I2, 3);
  EXPECT_EQ(a == *static_cast<VARIANT*>(shorts)->parray, 0);
}

TEST(SafeArrayWrapper, PassThroughsAndDestroy) {
  ole_safe_array a;
  EXPECT_EQ(OleErrorOf([&] { a.Lock(); }), E_INVALIDARG);  // nothing held
  EXPECT_EQ(a.GetDim(), 0u);
  a.CreateOneDim(VT_I4, 2);
  // One lock is enough to block Destroy and Redim. After the matching Unlock the count is 0, so a
  // second Unlock fails.
  a.Lock();
  EXPECT_EQ(OleErrorOf([&] { a.Destroy(); }), DISP_E_ARRAYISLOCKED);
  SAFEARRAYBOUND nb{4, 0};
  EXPECT_EQ(OleErrorOf([&] { a.Redim(&nb); }), DISP_E_ARRAYISLOCKED);
  a.Unlock();
  EXPECT_EQ(OleErrorOf([&] { a.Unlock(); }), E_UNEXPECTED);
  SAFEARRAY* copy = nullptr;
  a.Copy(&copy);
  ole_safe_array fromCopy(copy, VT_I4);
  // The wrapper made its own copy, so this one is still the caller's to destroy and the comparison
  // below stays valid.
  SafeArrayDestroy(copy);
  EXPECT_EQ(fromCopy == a, 1);
  a.Destroy();  // the destructor must not free it again
  EXPECT_EQ(static_cast<VARIANT*>(a)->vt, VT_EMPTY);
  fromCopy.DestroyData();
  // The descriptor outlives the data, so the dimension count can still be read.
  EXPECT_EQ(fromCopy.GetDim(), 1u);
}

}  // namespace
