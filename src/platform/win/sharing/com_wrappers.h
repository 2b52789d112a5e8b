// The real COM sharing objects behind the seam's interfaces: each wrapper holds one reference
// to a real object, keeps a reference count of its own, and passes every call through.
// Interface pointers that a call hands out are wrapped in turn, so the core only ever sees
// seam objects.
#pragma once

#include <windows.h>

#include <objbase.h>

#include "platform/sharing_api.h"

namespace winsharing {

// The Windows GUID with the same value.
GUID ToGuid(const qm::Guid& guid);

// Wraps `realInterface`, a real interface pointer of the kind `iid` names (IUnknown, the
// sharing manager, the every-connection collection and its enumerator, a connection or a
// sharing configuration), taking over its one reference. S_OK and the seam object in
// *object; E_NOINTERFACE for another iid, E_OUTOFMEMORY when the wrapper cannot be made (the
// real reference is released in both cases, and *object is null).
HRESULT WrapInterface(const qm::Guid& iid, void* realInterface, void** object);

// The real object behind a seam object made by WrapInterface, or null for any other object.
// No reference is added.
IUnknown* RealObject(netcon::IUnknown* object);

// Wrappers alive now, for leak checks in tests.
long LiveWrappers();

}  // namespace winsharing
