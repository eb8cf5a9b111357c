/*
 * Fills the two compiled-vertex-array pointers from the context's own lookup, and clears them
 * again for a context that is going away.
 */
#include "platform/gl.h"

#include "platform/failure.h"

bool lookUpCompiledArrays(GlLookUp lookUp)
{
    lockArrays = reinterpret_cast<PFNGLLOCKARRAYSEXTPROC>(lookUp("glLockArraysEXT"));
    unlockArrays = reinterpret_cast<PFNGLUNLOCKARRAYSEXTPROC>(lookUp("glUnlockArraysEXT"));
    // Both are looked up before either is checked, so one found pointer stays set on failure; with
    // both missing, the reason names glLockArraysEXT.
    if (lockArrays == nullptr || unlockArrays == nullptr) {
        return failWith("the GL driver lacks compiled vertex arrays (%s)",
                        lockArrays == nullptr ? "no glLockArraysEXT" : "no glUnlockArraysEXT");
    }
    return true;
}

void forgetCompiledArrays()
{
    lockArrays = nullptr;
    unlockArrays = nullptr;
}

