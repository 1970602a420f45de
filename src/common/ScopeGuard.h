// Owns one newly created object until it is handed over with Dismiss; if the
// scope is left first (an exception), the object is deleted.
//
//     ScopeGuard<vxNode> node(new vxNode());
//     ... fill node, may throw ...
//     parent->mChildren[i] = node.Dismiss();
#pragma once

namespace Vorlix {

template <typename T>
class ScopeGuard {
public:
    explicit ScopeGuard(T* obj) : object(obj), dismissed(false) {}

    ~ScopeGuard() {
        if (!dismissed) delete object;
        object = nullptr;
    }

    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    operator T*() { return object; }
    operator const T*() const { return object; }
    T* operator->() { return object; }
    const T* operator->() const { return object; }

    /** Gives the object up: the guard will no longer delete it. */
    T* Dismiss() {
        dismissed = true;
        return object;
    }

private:
    T* object;
    bool dismissed;
};

} // namespace Vorlix
