/*
 * Reference-counted objects that answer the sharing interfaces from one shared State. A caller
 * goes from the manager to a collection, to an enumerator, to connections, and hands a connection
 * back to the manager for its configuration. Connections and configurations hold only an id, so a
 * call looks the record up under the state's lock and returns kConnectionGone once it has been
 * removed. Arguments that are null pointers are refused before Enter, so such calls are neither
 * counted nor use up a fault.
 */
#include "platform/sim/sharing/sim_sharing_objects.h"

#include <atomic>
#include <new>
#include <utility>
#include <vector>

namespace simsharing {
namespace {

using netcon::ULONG;

// Reference counting, QueryInterface for IUnknown and `Interface`, and the live-object count.
template <typename Interface, const qm::Guid& kIid>
class SimObject : public Interface {
public:
    // Raises the live count that the destructor lowers, so an object counts from construction
    // until its last Release.
    explicit SimObject(std::shared_ptr<State> state) : state_(std::move(state)) {
        state_->liveObjects.fetch_add(1);
    }

    HRESULT QueryInterface(const qm::Guid& iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (auto injected = state_->Enter(SharingCall::QueryInterface)) {
            return static_cast<HRESULT>(*injected);
        }
        // Only IUnknown and the template's own interface are answered; on any other id the
        // caller's pointer stays null and no reference is added.
        if (iid == netcon::IID_IUnknown) {
            *object = static_cast<netcon::IUnknown*>(this);
        } else if (iid == kIid) {
            *object = static_cast<Interface*>(this);
        } else {
            return E_NOINTERFACE;
        }
        // The pointer handed out carries a reference of its own, which the caller has to release.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG Release() override {
        // fetch_sub returns the count before the decrement, so 1 means this was the last
        // reference. The result is kept in a local because no member may be read after the delete.
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    // The body runs before state_ is destroyed, so the counter still exists even when this object
    // is the last owner of the state.
    ~SimObject() override { state_->liveObjects.fetch_sub(1); }

    std::shared_ptr<State> state_;

private:
    // The first reference belongs to whoever receives the new object, so the creating methods hand
    // it out without calling AddRef.
    std::atomic<ULONG> refs_{1};
};

class ConnectionObject final
    : public SimObject<netcon::INetConnection, netcon::IID_INetConnection> {
public:
    ConnectionObject(std::shared_ptr<State> state, std::uint64_t id)
        : SimObject(std::move(state)), id_(id) {}

    std::uint64_t id() const { return id_; }

    HRESULT GetProperties(netcon::NETCON_PROPERTIES** properties) override {
        if (properties == nullptr) {
            return E_POINTER;
        }
        *properties = nullptr;
        if (auto injected = state_->Enter(SharingCall::GetProperties)) {
            return static_cast<HRESULT>(*injected);
        }
        // The record is copied under the lock and the block is built from the copy afterwards,
        // because the record pointer may dangle once another thread can change the vector.
        SimConnection copy;
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            const ConnectionRecord* record = state_->FindLocked(id_);
            if (record == nullptr) {
                return kConnectionGone;
            }
            copy = record->connection;
        }
        *properties = NewPropertyBlock(state_, copy);
        return *properties != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::uint64_t id_;
};

class ConfigurationObject final
    : public SimObject<netcon::INetSharingConfiguration, netcon::IID_INetSharingConfiguration> {
public:
    ConfigurationObject(std::shared_ptr<State> state, std::uint64_t id)
        : SimObject(std::move(state)), id_(id) {}

    // On failure the caller's value is left untouched, so it may be read only after S_OK.
    HRESULT get_SharingEnabled(netcon::VARIANT_BOOL* enabled) override {
        if (enabled == nullptr) {
            return E_POINTER;
        }
        if (auto injected = state_->Enter(SharingCall::get_SharingEnabled)) {
            return static_cast<HRESULT>(*injected);
        }
        std::lock_guard<std::mutex> guard(state_->lock);
        const ConnectionRecord* record = state_->FindLocked(id_);
        if (record == nullptr) {
            return kConnectionGone;
        }
        *enabled = record->shared ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // Gives the stored type whether or not sharing is on. A record never shared still says
    // ICSSHARINGTYPE_PUBLIC, its default, so only get_SharingEnabled tells whether the type means
    // anything.
    HRESULT get_SharingConnectionType(netcon::SHARINGCONNECTIONTYPE* type) override {
        if (type == nullptr) {
            return E_POINTER;
        }
        if (auto injected = state_->Enter(SharingCall::get_SharingConnectionType)) {
            return static_cast<HRESULT>(*injected);
        }
        std::lock_guard<std::mutex> guard(state_->lock);
        const ConnectionRecord* record = state_->FindLocked(id_);
        if (record == nullptr) {
            return kConnectionGone;
        }
        *type = record->type;
        return S_OK;
    }

    HRESULT DisableSharing() override {
        if (auto injected = state_->Enter(SharingCall::DisableSharing)) {
            return static_cast<HRESULT>(*injected);
        }
        std::lock_guard<std::mutex> guard(state_->lock);
        ConnectionRecord* record = state_->FindLocked(id_);
        if (record == nullptr) {
            return kConnectionGone;
        }
        // Only the flag is cleared; the type stays as it was. Disabling a connection that is not
        // shared succeeds too.
        record->shared = false;
        return S_OK;
    }

    HRESULT EnableSharing(netcon::SHARINGCONNECTIONTYPE type) override {
        if (auto injected = state_->Enter(SharingCall::EnableSharing)) {
            return static_cast<HRESULT>(*injected);
        }
        // Checked after Enter, so a call with a bad type is still counted and can still be hit by
        // a fault.
        if (type != netcon::ICSSHARINGTYPE_PUBLIC && type != netcon::ICSSHARINGTYPE_PRIVATE) {
            return E_INVALIDARG;
        }
        std::lock_guard<std::mutex> guard(state_->lock);
        ConnectionRecord* record = state_->FindLocked(id_);
        if (record == nullptr) {
            return kConnectionGone;
        }
        // This may switch off another connection that had the same type, so configurations held
        // for other connections can change their answers.
        state_->ShareLocked(*record, type);
        return S_OK;
    }

private:
    std::uint64_t id_;
};

// Walks a snapshot of ids rather than the live list. Connections added later appear only after
// Reset, and removed ones are skipped.
class EnumeratorObject final : public SimObject<netcon::IEnumNetSharingEveryConnection,
                                                netcon::IID_IEnumNetSharingEveryConnection> {
public:
    explicit EnumeratorObject(std::shared_ptr<State> state) : SimObject(std::move(state)) {
        TakeSnapshot();
    }

    HRESULT Next(ULONG count, netcon::VARIANT* values, ULONG* fetched) override {
        // The fetched count may be left out only when one item is asked for, since the return code
        // then says whether it was delivered.
        if (values == nullptr || (fetched == nullptr && count != 1)) {
            return E_POINTER;
        }
        if (fetched != nullptr) {
            *fetched = 0;
        }
        if (auto injected = state_->Enter(SharingCall::Next)) {
            return static_cast<HRESULT>(*injected);
        }
        // With three connections in the snapshot and one removed since, Next(5) stores two and
        // returns S_FALSE; Next(2) would return S_OK and the call after it S_FALSE with none.
        ULONG got = 0;
        while (got < count) {
            const std::uint64_t id = NextLiveId();
            if (id == 0) {
                break;
            }
            auto* connection = new (std::nothrow) ConnectionObject(state_, id);
            if (connection == nullptr) {
                break;
            }
            values[got].vt = netcon::VT_UNKNOWN;
            // The object's initial reference passes to the caller through the VARIANT.
            values[got].punkVal = connection;
            ++got;
        }
        if (fetched != nullptr) {
            *fetched = got;
        }
        return got == count ? S_OK : S_FALSE;
    }

    HRESULT Reset() override {
        if (auto injected = state_->Enter(SharingCall::Reset)) {
            return static_cast<HRESULT>(*injected);
        }
        std::function<void(SimSharing&)> hook;
        SimSharing* owner = nullptr;
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            // Taking the hook out of the state makes it run once, even if the hook itself calls
            // Reset.
            hook = std::exchange(state_->resetHook, nullptr);
            owner = state_->owner;
        }
        // Called without the lock, so that it can change the connections; a std::mutex must not be
        // locked again by the thread holding it. Once the owner is gone the hook is dropped.
        if (hook && owner != nullptr) {
            hook(*owner);
        }
        // Taken after the hook, so the new enumeration includes its changes.
        TakeSnapshot();
        return S_OK;
    }

private:
    void TakeSnapshot() {
        std::lock_guard<std::mutex> guard(state_->lock);
        ids_.clear();
        for (const ConnectionRecord& record : state_->connections) {
            ids_.push_back(record.id);
        }
        position_ = 0;
    }

    // The next connection of the snapshot that still exists; 0 at the end.
    std::uint64_t NextLiveId() {
        std::lock_guard<std::mutex> guard(state_->lock);
        while (position_ < ids_.size()) {
            // The position moves past removed ids as well, so they are not looked at again. Zero
            // can mark the end because ids start at 1.
            const std::uint64_t id = ids_[position_++];
            if (state_->FindLocked(id) != nullptr) {
                return id;
            }
        }
        return 0;
    }

    std::vector<std::uint64_t> ids_;
    std::size_t position_ = 0;
};

// Each get__NewEnum call makes a new enumerator with its own snapshot and position, so two
// enumerations do not disturb each other.
class CollectionObject final : public SimObject<netcon::INetSharingEveryConnectionCollection,
                                                netcon::IID_INetSharingEveryConnectionCollection> {
public:
    using SimObject::SimObject;

    HRESULT get__NewEnum(netcon::IUnknown** enumerator) override {
        if (enumerator == nullptr) {
            return E_POINTER;
        }
        *enumerator = nullptr;
        if (auto injected = state_->Enter(SharingCall::get__NewEnum)) {
            return static_cast<HRESULT>(*injected);
        }
        auto* object = new (std::nothrow) EnumeratorObject(state_);
        if (object == nullptr) {
            return E_OUTOFMEMORY;
        }
        *enumerator = static_cast<netcon::IUnknown*>(object);
        return S_OK;
    }
};

class ManagerObject final
    : public SimObject<netcon::INetSharingManager, netcon::IID_INetSharingManager> {
public:
    using SimObject::SimObject;

    HRESULT get_SharingInstalled(netcon::VARIANT_BOOL* installed) override {
        if (installed == nullptr) {
            return E_POINTER;
        }
        if (auto injected = state_->Enter(SharingCall::get_SharingInstalled)) {
            return static_cast<HRESULT>(*injected);
        }
        std::lock_guard<std::mutex> guard(state_->lock);
        *installed = state_->sharingInstalled ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT get_EnumEveryConnection(
        netcon::INetSharingEveryConnectionCollection** collection) override {
        if (collection == nullptr) {
            return E_POINTER;
        }
        *collection = nullptr;
        if (auto injected = state_->Enter(SharingCall::get_EnumEveryConnection)) {
            return static_cast<HRESULT>(*injected);
        }
        *collection = new (std::nothrow) CollectionObject(state_);
        return *collection != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT get_INetSharingConfigurationForINetConnection(
        netcon::INetConnection* connection,
        netcon::INetSharingConfiguration** configuration) override {
        if (configuration == nullptr) {
            return E_POINTER;
        }
        *configuration = nullptr;
        if (auto injected =
                state_->Enter(SharingCall::get_INetSharingConfigurationForINetConnection)) {
            return static_cast<HRESULT>(*injected);
        }
        // Only connections of this service are known to it.
        auto* ours = dynamic_cast<ConnectionObject*>(connection);
        // The cast also gives null for a null connection, so that case ends here as well.
        if (ours == nullptr) {
            return E_INVALIDARG;
        }
        {
            // The lock covers only this check. The connection may vanish right after it, which is
            // why the configuration looks its record up again on each call.
            std::lock_guard<std::mutex> guard(state_->lock);
            if (state_->FindLocked(ours->id()) == nullptr) {
                return kConnectionGone;
            }
        }
        *configuration = new (std::nothrow) ConfigurationObject(state_, ours->id());
        return *configuration != nullptr ? S_OK : E_OUTOFMEMORY;
    }
};

}  // namespace

// Returns null when memory runs out.
netcon::INetSharingManager* NewManagerObject(const std::shared_ptr<State>& state) {
    return new (std::nothrow) ManagerObject(state);
}

}  // namespace simsharing
