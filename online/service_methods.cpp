/*
 * Maps request kinds to remote method names and call states, and packs the parameters of each
 * request into variants. Every Build fills a COleVariantStruct, leaves out members that are unset,
 * and returns the result as an ole_variant. WipeVariant overwrites strings and byte data inside
 * such a value, descending through arrays, so that passwords do not linger in memory.
 */
#include "online/service_methods.h"

#include "libs/typeshift/ole_safe_array.h"

namespace {

// The kind is the key, as names repeat: kinds 13 and 14 both call valdo3.updateGameData but have
// states 8 and 9.
struct MethodRow {
  int kind;
  const char* name;
  int state;
};

constexpr MethodRow kMethods[] = {
    {1, "valdo3.clearGame", 6},        {2, "valdo3.clearGame", 6},
    {11, "valdo3.getGameData", 7},     {13, "valdo3.updateGameData", 8},
    {14, "valdo3.updateGameData", 9},  {21, "valdo3.getSummary", kCallStateSummary},
    {22, "valdo3.getFlowData", 11},    {23, "valdo3.updateFlowData", 12},
    {31, "valdo3.updateEditData", 13}, {32, "valdo3.updateGuardData", 14},
};
constexpr MethodRow kExternal = {0, "valdo3.external", kCallStateExternal};

const MethodRow& RowForKind(int kind) {
  for (const MethodRow& row : kMethods)
    if (row.kind == kind) return row;
  // A kind outside the table, such as 12, is treated as the external call instead of failing.
  return kExternal;
}

// The authentication leaves sc out when absent; the negotiation always sends it.
ole_variant ProductList(const std::vector<ProductEntry>& products, bool scAlways) {
  COleVariantArray list;
  for (const ProductEntry& p : products) {
    COleVariantStruct entry;
    // -1 marks a field as unset. An entry with pc 5 and the rest -1 sends pc and an sc of -1 when
    // scAlways is set, otherwise pc alone.
    if (p.pc != -1) entry.Add("pc", static_cast<long>(p.pc));
    if (scAlways || p.sc != -1) entry.Add("sc", static_cast<long>(p.sc));
    if (p.pl != -1) entry.Add("pl", static_cast<long>(p.pl));
    // An entry with all three fields unset adds nothing to the list unless scAlways gave it an sc.
    if (entry.GetCount() > 0) list.Add(entry);
  }
  return ole_variant(static_cast<VARIANT const*>(list));
}

void AddProducts(COleVariantStruct& params, const std::vector<ProductEntry>& products,
                 bool scAlways) {
  ole_variant list = ProductList(products, scAlways);
  if (static_cast<VARIANT const*>(list)->vt != VT_EMPTY) params.Add("pd", list);
}

void WipeBytes(void* data, std::size_t n) {
  // volatile keeps the compiler from dropping these writes as useless just before the memory is
  // freed.
  volatile unsigned char* p = static_cast<unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) p[i] = 0;
}

void WipeArray(SAFEARRAY* array, VARTYPE vt) {
  if (!array || !array->pvData) return;
  std::size_t count = 1;
  // Dimensions count from 1 and both bounds are inclusive, so 0..3 by 1..2 gives 4 * 2 = 8
  // elements. An empty dimension means there is nothing to wipe.
  for (UINT d = 1, dims = SafeArrayGetDim(array); d <= dims; ++d) {
    LONG low = 0, high = -1;
    if (FAILED(SafeArrayGetLBound(array, d, &low)) || FAILED(SafeArrayGetUBound(array, d, &high)) ||
        high < low)
      return;
    count *= static_cast<std::size_t>(high - low) + 1;
  }
  if (vt == VT_VARIANT) {
    auto* items = static_cast<VARIANT*>(array->pvData);
    // Goes back through WipeVariant, so arrays nested in variants are reached at any depth.
    for (std::size_t i = 0; i < count; ++i) WipeVariant(items[i]);
  } else if (vt == VT_BSTR) {
    auto* items = static_cast<BSTR*>(array->pvData);
    for (std::size_t i = 0; i < count; ++i)
      if (items[i]) WipeBytes(items[i], SysStringByteLen(items[i]));
  } else if (vt == VT_UI1 || vt == VT_I1) {
    WipeBytes(array->pvData, count);
  }
}

ole_variant ValueOf(const COleVariantStruct& s) {
  return ole_variant(static_cast<VARIANT const*>(s));
}

}  // namespace

// Overwrites the contents in place and leaves type, length and ownership alone, so the value must
// still be freed as usual. Plain numbers are not touched.
void WipeVariant(VARIANT& value) {
  if (value.vt == VT_BSTR || value.vt == VT_BYTESTRING) {
    if (value.bstrVal) WipeBytes(value.bstrVal, SysStringByteLen(value.bstrVal));
  } else if (value.vt & VT_ARRAY) {
    // Removing the array flag leaves the element type, for example VT_UI1 for a byte array.
    WipeArray(value.parray, static_cast<VARTYPE>(value.vt & ~VT_ARRAY));
  }
}

const char* MethodNameForKind(int kind) { return RowForKind(kind).name; }

int StateForKind(int kind) { return RowForKind(kind).state; }

ole_variant NegotiationParams::Build() const {
  COleVariantStruct params;
  AddProducts(params, products, true);
  return ValueOf(params);
}

ole_variant AuthenticationParams::Build() const {
  COleVariantStruct params;
  // A null pointer leaves the member out, while an empty string is still added.
  if (memberId) params.Add("id", memberId);
  if (password) params.Add("pw", password);
  AddProducts(params, products, false);
  ole_variant value = ValueOf(params);
  WipeVariant(*static_cast<VARIANT*>(params));  // the password stays in the value alone
  return value;
}

ole_variant LoginParams::Build() const {
  COleVariantStruct params;
  if (accountId) params.Add("ac", accountId);
  if (!wn.empty()) {
    COleVariantArray list;
    for (std::int32_t n : wn) list.Add(static_cast<long>(n));
    params.Add("wn", list);
  }
  return ValueOf(params);
}

ole_variant MethodParams::Build() const {
  COleVariantStruct params;
  // 0 is a valid fn and is sent; only negative values leave it out.
  if (fn >= 0) params.Add("fn", static_cast<long>(fn));
  // Presence depends on the pointer and not on length, so data of length 0 still adds dt.
  if (data) params.Add("dt", data, static_cast<unsigned long>(length));
  return ValueOf(params);
}
