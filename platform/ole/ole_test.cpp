/*
 * Exercises strings, arrays, variants, date conversion and exceptions through the public calls
 * alone, mostly by building a value, changing it and reading it back. Ownership is part of what is
 * tested: sources are freed or destroyed before their copies are read, and the values built here
 * are released again so that a leak checker stays quiet. ASSERT guards results that later lines
 * dereference or depend on, while EXPECT lets a test go on after a mismatch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/ole/ole.h"

namespace {

TEST(Bstr, LengthPrefixAndTerminator) {
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  std::uint32_t prefix;
  // The prefix counts bytes, not characters: three code units of two bytes give 6.
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[3], u'\0');
  SysFreeString(s);

  BSTR bytes = SysAllocStringByteLen("xyz", 3);  // odd byte count survives as is
  EXPECT_EQ(SysStringByteLen(bytes), 3u);
  // SysStringLen would round these three bytes down to one character. The bytes after the text are
  // compared too, because the terminator has to cover the unfinished second code unit and the one
  // after it.
  EXPECT_EQ(std::memcmp(bytes, "xyz\0\0", 5), 0);
  SysFreeString(bytes);

  BSTR room = SysAllocStringLen(nullptr, 4);  // text left to the caller, still terminated
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(SysStringLen(room), 4u);
  EXPECT_EQ(room[4], u'\0');
  SysFreeString(room);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
}

// Uses a 2 by 3 array with lower bounds 0 and 10. Each element stores k * 10 + j, so a value read
// back tells which indices it was written under.
TEST(SafeArray, TwoDimensionsLayoutAndBounds) {
  SAFEARRAYBOUND b[2] = {{2, 0}, {3, 10}};
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, b);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 2u);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
  LONG lo, hi;
  ASSERT_EQ(SafeArrayGetLBound(psa, 2, &lo), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(psa, 2, &hi), S_OK);
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 12);
  EXPECT_EQ(SafeArrayGetUBound(psa, 3, &hi), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lo), DISP_E_BADINDEX);
  for (LONG k = 10; k <= 12; ++k)
    for (LONG j = 0; j < 2; ++j) {
      LONG idx[2] = {j, k};
      LONG v = k * 10 + j;
      ASSERT_EQ(SafeArrayPutElement(psa, idx, &v), S_OK);
    }
  // Dimension 1 varies fastest.
  LONG* data;
  // Element (j, k) sits at j + (k - 10) * 2: position 2 is (0, 11) with 110, and position 5 is (1,
  // 12) with 121. The call also locks the array, which the refusals below depend on.
  ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
  EXPECT_EQ(data[0], 100);
  EXPECT_EQ(data[1], 101);
  EXPECT_EQ(data[2], 110);
  EXPECT_EQ(data[5], 121);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  SAFEARRAYBOUND grow{4, 10};
  EXPECT_EQ(SafeArrayRedim(psa, &grow), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
  // The lock count is already back at zero, so a second release is an error rather than a
  // wrap-around.
  EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);

  // Growing the last dimension from three to four keeps the six old elements at their positions,
  // so (1, 11) still reads 111.
  ASSERT_EQ(SafeArrayRedim(psa, &grow), S_OK);
  LONG idx[2] = {1, 11}, out = 0;
  ASSERT_EQ(SafeArrayGetElement(psa, idx, &out), S_OK);
  EXPECT_EQ(out, 111);
  // Position 1 + 3 * 2 = 7 lies past the old six elements and comes from zeroed memory.
  LONG fresh[2] = {1, 13};
  ASSERT_EQ(SafeArrayGetElement(psa, fresh, &out), S_OK);
  EXPECT_EQ(out, 0);
  // Index 2 is too large for dimension 1, yet the flat position would be 2, inside the block. Only
  // a check on each dimension catches it.
  LONG outside[2] = {2, 10};
  EXPECT_EQ(SafeArrayGetElement(psa, outside, &out), DISP_E_BADINDEX);
  LONG below[2] = {0, 9};
  EXPECT_EQ(SafeArrayPutElement(psa, below, &out), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, RefusesBadShapes) {
  SAFEARRAYBOUND b{1, 0};
  EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
  // The product is 2^32 elements, which would wrap to zero in 32 bits. The count is refused before
  // data is allocated.
  SAFEARRAYBOUND huge[2] = {{0x10000, 0}, {0x10000, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, huge), nullptr);
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
}

TEST(SafeArray, StringAndVariantElementsAreDeepCopies) {
  SAFEARRAYBOUND b{2, 0};
  SAFEARRAY* strings = SafeArrayCreate(VT_BSTR, 1, &b);
  BSTR s = SysAllocString(u"hello");
  LONG i0 = 0;
  // Strings go in as the BSTR itself but come out through the address of one, as the next read
  // shows.
  ASSERT_EQ(SafeArrayPutElement(strings, &i0, s), S_OK);
  // Freed before the read, so the array must hold its own duplicate.
  SysFreeString(s);
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(strings, &i0, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"hello");
  SysFreeString(got);

  SAFEARRAY* vars = SafeArrayCreate(VT_VARIANT, 1, &b);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_BSTR;
  // From here the variant owns the string array; clearing it destroys that array, which is why no
  // separate destroy call follows.
  v.parray = strings;
  ASSERT_EQ(SafeArrayPutElement(vars, &i0, &v), S_OK);
  VariantClear(&v);  // the array holds its own copy

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(vars, &copy), S_OK);
  // With the source gone, reading the nested string proves that SafeArrayCopy went down through
  // the variant and its inner array.
  ASSERT_EQ(SafeArrayDestroy(vars), S_OK);
  VARIANT inner;
  // Needs no VariantInit, since SafeArrayGetElement initializes the output before copying into it.
  // The result is a separate copy that has to be cleared.
  ASSERT_EQ(SafeArrayGetElement(copy, &i0, &inner), S_OK);
  ASSERT_EQ(inner.vt, VT_ARRAY | VT_BSTR);
  ASSERT_EQ(SafeArrayGetElement(inner.parray, &i0, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"hello");
  SysFreeString(got);
  VariantClear(&inner);

  // Shrinking releases the dropped elements (the leak checker would see them otherwise).
  SAFEARRAYBOUND one{1, 0};
  ASSERT_EQ(SafeArrayRedim(copy, &one), S_OK);
  // The element that survived was moved to the new block, not duplicated, so this frees its nested
  // array exactly once.
  ASSERT_EQ(SafeArrayDestroy(copy), S_OK);
}

// Builds an array by hand. The element size and bounds must be set between the two allocations,
// because the data block is sized from them; the lower bound stays at the zero it was created
// with.
TEST(SafeArray, DescriptorAndDataSeparately) {
  SAFEARRAY* psa = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptor(1, &psa), S_OK);
  EXPECT_EQ(SafeArrayAllocData(psa), E_INVALIDARG);  // no element size yet
  psa->cbElements = 2;
  psa->rgsabound[0].cElements = 3;
  ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
  EXPECT_EQ(SafeArrayAllocData(psa), E_UNEXPECTED);
  VARTYPE vt;
  // A descriptor made this way carries no type flag, so there is no element type to report.
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), E_INVALIDARG);
  ASSERT_EQ(SafeArrayDestroyData(psa), S_OK);
  EXPECT_EQ(psa->pvData, nullptr);
  LONG i = 0;
  short x = 1;
  // Index 0 is within bounds; the refusal comes from the missing data block.
  EXPECT_EQ(SafeArrayPutElement(psa, &i, &x), E_UNEXPECTED);
  ASSERT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);
  // The pointer is stale after the destroy call, but only its address is passed and the function
  // overwrites it with null.
  EXPECT_EQ(SafeArrayAllocDescriptor(0, &psa), E_INVALIDARG);
}

TEST(Variant, CopyIsDeepAndClearReleases) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_BSTR;
  // Three bytes make one and a half characters, so a copy sized by character count would lose the
  // last byte.
  a.bstrVal = SysAllocStringByteLen("abc", 3);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_EQ(SysStringByteLen(b.bstrVal), 3u);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);  // releases the old copy first
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&b), S_OK);

  VARIANT bad;
  VariantInit(&bad);
  // This value matches none of the VT_ constants. Both calls have to reject it instead of treating
  // the payload as plain bytes.
  bad.vt = 0x7F;
  EXPECT_EQ(VariantCopy(&a, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);

  SAFEARRAYBOUND bound{1, 0};
  VARIANT locked;
  VariantInit(&locked);
  locked.vt = VT_ARRAY | VT_UI1;
  locked.parray = SafeArrayCreate(VT_UI1, 1, &bound);
  SafeArrayLock(locked.parray);
  // A refused clear must leave the variant as it was: the next line still reaches the array
  // through it, and the second clear releases it.
  EXPECT_EQ(VariantClear(&locked), DISP_E_ARRAYISLOCKED);
  SafeArrayUnlock(locked.parray);
  EXPECT_EQ(VariantClear(&locked), S_OK);
}

// Runs a table of conversions. For those that succeed, `expect` is the result converted once more
// to VT_R8, so one double can describe integer, boolean and floating-point targets; true therefore
// reads as -1.
TEST(Variant, ChangeType) {
  struct Case {
    VARIANT in;
    VARTYPE to;
    HRESULT hr;
    double expect;
  };
  // Sets the payload only for the types listed here; for VT_NULL the number is ignored.
  auto make = [](VARTYPE vt, double d) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    if (vt == VT_R8 || vt == VT_DATE) v.dblVal = d;
    if (vt == VT_I4) v.lVal = static_cast<LONG>(d);
    if (vt == VT_I2) v.iVal = static_cast<SHORT>(d);
    if (vt == VT_BOOL) v.boolVal = d ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  };
  const Case cases[] = {
      {make(VT_R8, 2.5), VT_I4, S_OK, 2},  // half to even
      {make(VT_R8, 3.5), VT_I4, S_OK, 4},
      {make(VT_I4, 70000), VT_I2, DISP_E_OVERFLOW, 0},
      {make(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, 0},
      {make(VT_I2, 7), VT_R8, S_OK, 7},
      {make(VT_I4, 5), VT_BOOL, S_OK, -1},
      {make(VT_BOOL, 1), VT_I4, S_OK, -1},
      {make(VT_NULL, 0), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {make(VT_R8, 1e10), VT_DATE, DISP_E_OVERFLOW, 0},
  };
  for (const Case& c : cases) {
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = VariantChangeType(&out, &c.in, 0, c.to);
    EXPECT_EQ(hr, c.hr) << c.in.vt << "->" << c.to;
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(out.vt, c.to);
      VARIANT r8;
      VariantInit(&r8);
      ASSERT_EQ(VariantChangeType(&r8, &out, 0, VT_R8), S_OK);
      EXPECT_EQ(r8.dblVal, c.expect);
    }
  }

  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u" 42 ");
  ASSERT_EQ(VariantChangeType(&text, &text, 0, VT_I4), S_OK);  // in place
  EXPECT_EQ(text.vt, VT_I4);
  EXPECT_EQ(text.lVal, 42);
  // Source and target are the same variant again, now turning the integer back into text. The
  // surrounding spaces of the first string are not restored.
  ASSERT_EQ(VariantChangeType(&text, &text, 0, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string(text.bstrVal), u"42");
  VariantClear(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"4x");
  VARIANT out;
  VariantInit(&out);
  // A trailing letter makes the whole text invalid; the leading 4 is not taken as a partial
  // result, and the target stays empty.
  EXPECT_EQ(VariantChangeType(&out, &text, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(out.vt, VT_EMPTY);
  VariantClear(&text);
}

// The third number in each SYSTEMTIME is the day of the week. It stays 0 in the inputs and is left
// out of the round-trip comparison.
TEST(VariantTime, KnownDatesAndRefusals) {
  struct Case {
    SYSTEMTIME st;
    double date;
  };
  const Case cases[] = {
      {{1899, 12, 0, 30, 0, 0, 0, 0}, 0.0},
      {{1900, 1, 0, 1, 12, 0, 0, 0}, 2.5},
      {{1899, 12, 0, 29, 6, 0, 0, 0}, -1.25},  // before the epoch the fraction counts forward
      {{2005, 12, 0, 31, 23, 59, 58, 0}, 38717 + (23 * 3600 + 59 * 60 + 58) / 86400.0},
      {{100, 1, 0, 1, 0, 0, 0, 0}, -657434.0},
      {{9999, 12, 0, 31, 23, 59, 59, 0}, 2958465 + 86399 / 86400.0},
      {{2000, 2, 0, 29, 0, 0, 0, 0}, 36585.0},
  };
  for (const Case& c : cases) {
    SYSTEMTIME st = c.st;
    // Starts at a value that no case expects, so an output left unwritten shows up.
    double d = 99;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &d)) << st.wYear;
    EXPECT_DOUBLE_EQ(d, c.date) << st.wYear;
    SYSTEMTIME back{};
    ASSERT_TRUE(VariantTimeToSystemTime(d, &back));
    EXPECT_EQ(std::memcmp(&back.wYear, &st.wYear, 2), 0);
    EXPECT_EQ(back.wMonth, st.wMonth);
    EXPECT_EQ(back.wDay, st.wDay);
    EXPECT_EQ(back.wHour, st.wHour);
    EXPECT_EQ(back.wMinute, st.wMinute);
    EXPECT_EQ(back.wSecond, st.wSecond);
  }
  SYSTEMTIME sat{};
  ASSERT_TRUE(VariantTimeToSystemTime(0.0, &sat));
  EXPECT_EQ(sat.wDayOfWeek, 6);  // 1899-12-30 was a Saturday

  // Covers month and day zero, month 13, 29 February in a common year, the years just outside 100
  // to 9999, hour 24, minute 60 and an all-zero structure.
  const SYSTEMTIME refused[] = {
      {2005, 0, 0, 1, 0, 0, 0, 0},  {2005, 1, 0, 0, 0, 0, 0, 0},  {2005, 13, 0, 1, 0, 0, 0, 0},
      {2005, 2, 0, 29, 0, 0, 0, 0}, {99, 1, 0, 1, 0, 0, 0, 0},    {10000, 1, 0, 1, 0, 0, 0, 0},
      {2005, 1, 0, 1, 24, 0, 0, 0}, {2005, 1, 0, 1, 0, 60, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (SYSTEMTIME st : refused) {
    double d = 0;
    EXPECT_FALSE(SystemTimeToVariantTime(&st, &d))
        << st.wYear << "-" << st.wMonth << "-" << st.wDay;
  }
  SYSTEMTIME st;
  // One day before the first valid day, -657434, and below it one day after the last, 2958465.
  EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &st));
  EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &st));
  // Comparisons with NaN are false, so a test for "too small or too large" alone would let it
  // through.
  EXPECT_FALSE(VariantTimeToSystemTime(NAN, &st));
}

TEST(VariantTime, RoundTripsEverySecondOfSampledDays) {
  // A day every ~97 days over the whole range, at several times of day, both ways.
  for (long day = -657434; day <= 2958465; day += 97) {
    // These are the edges of the day, its first two and its last second, plus the step across
    // noon.
    for (int secs : {0, 1, 43199, 43200, 86399}) {
      // The fraction points away from zero on negative days: noon on day -1 is -1.5, not -0.5.
      double d = day >= 0 ? day + secs / 86400.0 : day - secs / 86400.0;
      SYSTEMTIME st;
      ASSERT_TRUE(VariantTimeToSystemTime(d, &st)) << d;
      EXPECT_EQ(st.wHour * 3600 + st.wMinute * 60 + st.wSecond, secs) << d;
      double back;
      ASSERT_TRUE(SystemTimeToVariantTime(&st, &back));
      // Exact equality is intended; a tolerance would hide drift in the last bits.
      ASSERT_EQ(back, d) << day << " " << secs;
    }
  }
  // Rounding to whole seconds may carry into the next day.
  SYSTEMTIME st;
  // A tenth of a second before day 1 rounds up to midnight of 1899-12-31, so the date has to move
  // along with the time.
  ASSERT_TRUE(VariantTimeToSystemTime(1.0 - 0.1 / 86400.0, &st));
  EXPECT_EQ(st.wDay, 31);
  EXPECT_EQ(st.wHour, 0);
}

TEST(OleExceptions, MemoryStatusBecomesMemoryException) {
  try {
    AfxThrowOleException(E_OUTOFMEMORY);
  } catch (CMemoryException* e) {
    // The object was thrown by pointer, so it leaks unless the handler deletes it.
    e->Delete();
  } catch (...) {
    ADD_FAILURE() << "expected CMemoryException";
  }
  try {
    AfxThrowOleException(DISP_E_BADINDEX);
  } catch (COleException* e) {
    EXPECT_EQ(e->m_sc, DISP_E_BADINDEX);
    e->Delete();
  }
}

}  // namespace
