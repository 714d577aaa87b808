/*
 * Turns a status code into a heap-allocated exception, with out-of-memory branching off first.
 */
#include "platform/ole/ole.h"

CException::~CException() = default;

void AfxThrowOleException(SCODE sc) {
  if (sc == E_OUTOFMEMORY) AfxThrowMemoryException();
  throw new COleException(sc);
}

void AfxThrowMemoryException() { throw new CMemoryException(); }
