// The Media Foundation objects of this layer: attribute stores, events, the event queue,
// media types and their handler, descriptors, the 2-D buffer and the sample.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <new>
#include <optional>

#include "platform/com/mf.hpp"
#include "platform/sim/mf_attributes.hpp"

namespace zelvo::platform::mf {

// The tag comes from the index of the held alternative, so the table must list its entries in the
// order of the variant's alternatives. A new or moved alternative needs the same change here:
// index 0 gives VT_EMPTY, index 1 gives VT_R8.
std::uint16_t PropVariant::vt() const {
    static constexpr std::uint16_t types[] = {VT_EMPTY, VT_R8,     VT_UNKNOWN, VT_UI4, VT_I8,
                                              VT_UI8,   VT_LPWSTR, VT_CLSID,   VT_BLOB};
    return types[value.index()];
}

// Values are equal when they hold the same alternative and equal contents. The type counts too: a
// VT_UI4 of 5 and a VT_UI8 of 5 have indexes 3 and 5 and so differ.
bool operator==(const PropVariant& a, const PropVariant& b) {
    if (a.value.index() != b.value.index()) return false;
    // Objects compare by identity, as the same interface pointer, and their contents are not
    // looked at. Two null pointers count as equal.
    if (auto* left = std::get_if<ComPtr<IUnknown>>(&a.value))
        return left->get() == std::get<ComPtr<IUnknown>>(b.value).get();
    return std::visit(
        [&](const auto& left) {
            using T = std::decay_t<decltype(left)>;
            // std::visit builds the lambda for every alternative, so the interface pointer needs a
            // branch of its own although that case has already returned above.
            if constexpr (std::is_same_v<T, ComPtr<IUnknown>>) {
                return false;
            } else {
                return left == std::get<T>(b.value);
            }
        },
        a.value);
}

namespace {

bool is_one_of(const GUID& iid, std::initializer_list<GUID> ids) {
    for (const auto& id : ids)
        if (iid == id) return true;
    return false;
}

// QueryInterface for an object whose every interface is the one `self` points at.
template <class Self>
HRESULT answer(Self* self, const GUID& iid, void** object, std::initializer_list<GUID> ids) {
    if (!object) return com::E_POINTER;
    // A refused interface also clears the output, so a caller that ignores the result does not
    // keep a stale pointer.
    if (!is_one_of(iid, ids)) {
        *object = nullptr;
        return com::E_NOINTERFACE;
    }
    // The caller receives a reference of its own and has to release it. Handing out `self`
    // unadjusted works only while all listed interfaces share one base chain, which is why
    // PictureBuffer with its two bases does its own casts.
    self->AddRef();
    *object = self;
    return com::S_OK;
}

// Creates a T and stores it in `out`. A failed allocation of the object becomes E_OUTOFMEMORY with
// a null `out`; an exception from the constructor or from copying its arguments still gets
// through.
template <class T, class... Args>
HRESULT make(T** out, Args&&... args) {
    if (!out) return com::E_POINTER;
    *out = new (std::nothrow) T(std::forward<Args>(args)...);
    return *out ? com::S_OK : com::E_OUTOFMEMORY;
}

// A new T handed out through one of its interfaces.
template <class T, class Interface, class... Args>
HRESULT make_as(Interface** out, Args&&... args) {
    if (!out) return com::E_POINTER;
    // A T** does not convert to an Interface**, so the object is made through a local and
    // converted afterwards. When make fails the local is still null, and so `out` becomes null as
    // well.
    T* created = nullptr;
    const auto result = make(&created, std::forward<Args>(args)...);
    *out = created;
    return result;
}

class AttributeStore final : public Attributes<IMFAttributes> {
public:
    ZV_COM_REFCOUNT()
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        return answer(this, iid, object, {com::IID_IUnknown, IID_IMFAttributes});
    }

private:
    com::RefCount refs_;
};

// An event whose type, status and value are fixed at construction. No method changes these fields,
// so the getters read them without a lock.
class MediaEvent final : public Attributes<IMFMediaEvent> {
public:
    MediaEvent(std::uint32_t type, const GUID& extended, HRESULT status, PropVariant value)
        : type_(type), extended_(extended), status_(status), value_(std::move(value)) {}
    ZV_COM_REFCOUNT()
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        return answer(this, iid, object, {com::IID_IUnknown, IID_IMFAttributes, IID_IMFMediaEvent});
    }
    HRESULT GetType(std::uint32_t* type) override { return put(type, type_); }
    HRESULT GetExtendedType(GUID* type) override { return put(type, extended_); }
    HRESULT GetStatus(HRESULT* status) override { return put(status, status_); }
    HRESULT GetValue(PropVariant* value) override { return put(value, value_); }

private:
    // Shared body of the getters: a null output gives E_POINTER, otherwise the caller gets a copy
    // of the field.
    template <class T>
    static HRESULT put(T* out, const T& value) {
        if (!out) return com::E_POINTER;
        *out = value;
        return com::S_OK;
    }
    com::RefCount refs_;
    std::uint32_t type_;
    GUID extended_;
    HRESULT status_;
    PropVariant value_;
};

// Carries one event from EventQueue::deliver to the callback, together with the state that was
// passed to BeginGetEvent. EndGetEvent takes the event out again through GetObject.
class AsyncResult final : public IMFAsyncResult {
public:
    AsyncResult(ComPtr<IUnknown> object, ComPtr<IUnknown> state)
        : object_(std::move(object)), state_(std::move(state)) {}
    ZV_COM_REFCOUNT()
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        return answer(this, iid, object, {com::IID_IUnknown, IID_IMFAsyncResult});
    }
    HRESULT GetState(IUnknown** state) override { return hand_out(state_, state); }
    HRESULT GetStatus() override { return status_; }
    HRESULT SetStatus(HRESULT status) override {
        status_ = status;
        return com::S_OK;
    }
    HRESULT GetObject(IUnknown** object) override { return hand_out(object_, object); }

private:
    // Copying the held pointer and detaching the copy gives the caller a separate reference, while
    // this object keeps its own. If nothing is held, the output is null and the result is
    // E_POINTER, so GetState answers that way when BeginGetEvent was given no state.
    static HRESULT hand_out(const ComPtr<IUnknown>& held, IUnknown** out) {
        if (!out) return com::E_POINTER;
        *out = ComPtr<IUnknown>(held).detach();
        return held ? com::S_OK : com::E_POINTER;
    }
    com::RefCount refs_;
    ComPtr<IUnknown> object_;
    ComPtr<IUnknown> state_;
    std::atomic<HRESULT> status_{com::S_OK};
};

// A first-in, first-out event queue with two ways to read it: GetEvent polls or blocks, and
// BeginGetEvent registers one callback for one event. mutex_ guards the events, the waiter and the
// shutdown flag, and it must not be held while a callback runs.
class EventQueue final : public IMFMediaEventQueue {
public:
    ZV_COM_REFCOUNT()
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        return answer(this, iid, object, {com::IID_IUnknown, IID_IMFMediaEventQueue});
    }
    HRESULT GetEvent(std::uint32_t flags, IMFMediaEvent** event) override {
        if (!event) return com::E_POINTER;
        *event = nullptr;
        std::unique_lock lock(mutex_);
        // A registered callback has the claim on the next event, so a direct read is refused until
        // that callback has been served.
        if (waiter_) return MF_E_MULTIPLE_SUBSCRIBERS;
        // The predicate also watches shut_down_, otherwise a reader blocked on an empty queue
        // would sleep on through Shutdown.
        if (!(flags & MF_EVENT_FLAG_NO_WAIT)) arrived_.wait(lock, [&] { return shut_down_ || !events_.empty(); });
        // Shutdown is tested before emptiness because Shutdown clears the queue; in the other
        // order a closed queue would report that it merely has no events.
        if (shut_down_) return MF_E_SHUTDOWN;
        if (events_.empty()) return MF_E_NO_EVENTS_AVAILABLE;
        *event = events_.front().detach();
        // detach has already passed the queue's reference to the caller, so this removes only an
        // empty pointer.
        events_.pop_front();
        return com::S_OK;
    }
    // Registers the callback for a single event; to go on receiving, it has to be registered
    // again. If an event is already queued, Invoke runs on this thread before the call returns.
    HRESULT BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override {
        if (!callback) return com::E_POINTER;
        {
            std::scoped_lock lock(mutex_);
            if (shut_down_) return MF_E_SHUTDOWN;
            if (waiter_) return MF_E_MULTIPLE_SUBSCRIBERS;
            waiter_ = ComPtr<IMFAsyncCallback>(callback);
            waiter_state_ = ComPtr<IUnknown>(state);
        }
        // Called after the block above has released mutex_, because deliver locks the same
        // non-recursive mutex.
        deliver();
        return com::S_OK;
    }
    HRESULT EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override {
        if (!result || !event) return com::E_POINTER;
        *event = nullptr;
        ComPtr<IUnknown> object;
        // An AsyncResult without an object fails here, so the QueryInterface below is not called
        // on a null pointer.
        if (auto failure = result->GetObject(object.put()); com::failed(failure)) return failure;
        return object->QueryInterface(IID_IMFMediaEvent, reinterpret_cast<void**>(event));
    }
    // Appends the event, wakes blocked readers and then offers the oldest event to a waiting
    // callback, which may run on this thread before the call returns.
    HRESULT QueueEvent(IMFMediaEvent* event) override {
        if (!event) return com::E_POINTER;
        {
            std::scoped_lock lock(mutex_);
            if (shut_down_) return MF_E_SHUTDOWN;
            events_.emplace_back(event);
        }
        arrived_.notify_all();
        deliver();
        return com::S_OK;
    }
    // Wraps the arguments in a new event and queues it. A null `value` produces an event whose
    // value is VT_EMPTY.
    HRESULT QueueEventParamVar(std::uint32_t type, const GUID& extended, HRESULT status,
                               const PropVariant* value) override {
        ComPtr<IMFMediaEvent> event;
        if (auto failure = create_media_event(type, extended, status, value, event.put()); com::failed(failure))
            return failure;
        return QueueEvent(event.get());
    }
    HRESULT QueueEventParamUnk(std::uint32_t type, const GUID& extended, HRESULT status, IUnknown* object) override {
        // A null `object` is still stored as an interface pointer, so the event's value has the
        // type VT_UNKNOWN and not VT_EMPTY.
        const PropVariant value{ComPtr<IUnknown>(object)};
        return QueueEventParamVar(type, extended, status, &value);
    }
    // Closes the queue for good: no method sets shut_down_ back to false. Queued events are
    // dropped and a registered callback is released without being invoked. A second call finds
    // nothing left to clear and succeeds again.
    HRESULT Shutdown() override {
        {
            std::scoped_lock lock(mutex_);
            shut_down_ = true;
            events_.clear();
            waiter_.reset();
            waiter_state_.reset();
        }
        // Wakes every blocked GetEvent, and each then returns MF_E_SHUTDOWN.
        arrived_.notify_all();
        return com::S_OK;
    }

private:
    // Hands the oldest event to a waiting callback, outside the lock.
    void deliver() {
        ComPtr<IMFAsyncCallback> callback;
        ComPtr<IUnknown> state;
        ComPtr<IMFMediaEvent> event;
        {
            std::scoped_lock lock(mutex_);
            // With no callback the event stays queued for a later GetEvent or BeginGetEvent; with
            // no event the callback stays registered.
            if (!waiter_ || events_.empty()) return;
            callback = std::move(waiter_);
            state = std::move(waiter_state_);
            // The slot has to be free before Invoke, because a callback commonly calls
            // BeginGetEvent again and would otherwise get MF_E_MULTIPLE_SUBSCRIBERS. With two
            // queued events such a callback runs twice, the second time nested inside the first,
            // and its third registration stays waiting.
            waiter_.reset();
            waiter_state_.reset();
            event = std::move(events_.front());
            events_.pop_front();
        }
        // adopt takes over the reference the new object starts with, so the result is released
        // when this function ends unless the callback has kept a reference.
        auto result = ComPtr<IMFAsyncResult>::adopt(new AsyncResult(ComPtr<IUnknown>(event.get()), std::move(state)));
        (void)callback->Invoke(result.get());
    }

    com::RefCount refs_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<ComPtr<IMFMediaEvent>> events_;
    ComPtr<IMFAsyncCallback> waiter_;
    ComPtr<IUnknown> waiter_state_;
    bool shut_down_ = false;
};

// A media type has no state beyond its attributes; even the major type is stored as one of them.
class MediaType final : public Attributes<IMFMediaType> {
public:
    ZV_COM_REFCOUNT()
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        return answer(this, iid, object, {com::IID_IUnknown, IID_IMFAttributes, IID_IMFMediaType});
    }
    // Reads the attribute anew on each call, so a later change to MF_MT_MAJOR_TYPE shows at once,
    // and a missing one gives whatever GetGUID answers.
    HRESULT GetMajorType(GUID* major) override { return GetGUID(MF_MT_MAJOR_TYPE, major); }

private:
    com::RefCount refs_;
};

// Offers a fixed list of types and remembers the one chosen. The list does not change after
// construction and is read without a lock; mutex_ guards current_ alone.
class MediaTypeHandler final : public IMFMediaTypeHandler {
public:
    explicit MediaTypeHandler(std::vector<ComPtr<IMFMediaType>> types) : types_(std::move(types)) {}
    ZV_COM_REFCOUNT()
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        return answer(this, iid, object, {com::IID_IUnknown, IID_IMFMediaTypeHandler});
    }
    HRESULT GetMediaTypeCount(std::uint32_t* count) override {
        if (!count) return com::E_POINTER;
        *count = static_cast<std::uint32_t>(types_.size());
        return com::S_OK;
    }
    HRESULT GetMediaTypeByIndex(std::uint32_t index, IMFMediaType** type) override {
        if (!type) return com::E_POINTER;
        // Valid indexes run from 0 to the count minus 1, so with two types index 2 is refused.
        if (index >= types_.size()) return com::E_INVALIDARG;
        *type = ComPtr<IMFMediaType>(types_[index]).detach();
        return com::S_OK;
    }
    // Replaces the current type and keeps a reference to it. The type is not compared with the
    // offered list, so one built by the caller is accepted too.
    HRESULT SetCurrentMediaType(IMFMediaType* type) override {
        if (!type) return com::E_POINTER;
        std::scoped_lock lock(mutex_);
        current_ = ComPtr<IMFMediaType>(type);
        return com::S_OK;
    }
    HRESULT GetCurrentMediaType(IMFMediaType** type) override {
        if (!type) return com::E_POINTER;
        std::scoped_lock lock(mutex_);
        // No type is current until SetCurrentMediaType has been called; the first offered type is
        // not taken as a default.
        if (!current_) return MF_E_NOT_INITIALIZED;
        *type = ComPtr<IMFMediaType>(current_).detach();
        return com::S_OK;
    }

private:
    com::RefCount refs_;
    std::vector<ComPtr<IMFMediaType>> types_;
    std::mutex mutex_;
    ComPtr<IMFMediaType> current_;
};

class StreamDescriptor final : public Attributes<IMFStreamDescriptor> {
public:
    StreamDescriptor(std::uint32_t identifier, ComPtr<IMFMediaTypeHandler> handler)
        : identifier_(identifier), handler_(std::move(handler)) {}
    ZV_COM_REFCOUNT()
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        return answer(this, iid, object, {com::IID_IUnknown, IID_IMFAttributes, IID_IMFStreamDescriptor});
    }
    HRESULT GetStreamIdentifier(std::uint32_t* identifier) override {
        if (!identifier) return com::E_POINTER;
        *identifier = identifier_;
        return com::S_OK;
    }
    // Every call returns the same handler, so a current type set through one reference is seen by
    // all other holders of this descriptor.
    HRESULT GetMediaTypeHandler(IMFMediaTypeHandler** handler) override {
        if (!handler) return com::E_POINTER;
        *handler = ComPtr<IMFMediaTypeHandler>(handler_).detach();
        return com::S_OK;
    }

private:
    com::RefCount refs_;
    std::uint32_t identifier_;
    ComPtr<IMFMediaTypeHandler> handler_;
};

// A list of streams with a selected flag for each. The list is fixed at construction; the flags
// change under mutex_.
class PresentationDescriptor final : public Attributes<IMFPresentationDescriptor> {
public:
    // The flags are sized from the member streams_, since the parameter has been moved from by
    // then. This relies on streams_ being declared before selected_. All streams start deselected.
    explicit PresentationDescriptor(std::vector<ComPtr<IMFStreamDescriptor>> streams)
        : streams_(std::move(streams)), selected_(streams_.size(), false) {}
    ZV_COM_REFCOUNT()
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        return answer(this, iid, object, {com::IID_IUnknown, IID_IMFAttributes, IID_IMFPresentationDescriptor});
    }
    HRESULT GetStreamDescriptorCount(std::uint32_t* count) override {
        if (!count) return com::E_POINTER;
        *count = static_cast<std::uint32_t>(streams_.size());
        return com::S_OK;
    }
    HRESULT GetStreamDescriptorByIndex(std::uint32_t index, bool* selected, IMFStreamDescriptor** stream) override {
        if (!selected || !stream) return com::E_POINTER;
        std::scoped_lock lock(mutex_);
        if (index >= streams_.size()) return com::E_INVALIDARG;
        *selected = selected_[index];
        *stream = ComPtr<IMFStreamDescriptor>(streams_[index]).detach();
        return com::S_OK;
    }
    HRESULT SelectStream(std::uint32_t index) override { return choose(index, true); }
    HRESULT DeselectStream(std::uint32_t index) override { return choose(index, false); }
    HRESULT Clone(IMFPresentationDescriptor** copy) override {
        PresentationDescriptor* clone = nullptr;
        // The clone gets a copy of the pointer list, so both descriptors share the same stream
        // descriptors and, through them, the same current media types.
        if (auto failure = make(&clone, streams_); com::failed(failure)) return failure;
        {
            std::scoped_lock lock(mutex_);
            // The flags are copied by value: a stream selected now is selected in the clone, and
            // later changes on one side do not reach the other. The clone's own mutex is not
            // needed because no other thread can know the clone yet.
            clone->selected_ = selected_;
        }
        (void)CopyAllItems(clone);
        *copy = clone;
        return com::S_OK;
    }

private:
    // Sets one flag for SelectStream and DeselectStream. Repeating a choice changes nothing and
    // succeeds.
    HRESULT choose(std::uint32_t index, bool selected) {
        std::scoped_lock lock(mutex_);
        if (index >= streams_.size()) return com::E_INVALIDARG;
        selected_[index] = selected;
        return com::S_OK;
    }
    com::RefCount refs_;
    std::vector<ComPtr<IMFStreamDescriptor>> streams_;
    std::mutex mutex_;
    // std::vector<bool> packs several flags into one word, so even writes to different streams
    // must hold mutex_.
    std::vector<bool> selected_;
};

// One contiguous picture in system memory; its rows are `width` bytes apart.
class PictureBuffer final : public IMFMediaBuffer, public IMF2DBuffer {
public:
    PictureBuffer(std::uint32_t size, std::int32_t pitch) : bytes_(size), pitch_(pitch) {}
    std::uint32_t AddRef() override { return refs_.add(); }
    std::uint32_t Release() override {
        const auto left = refs_.release();
        // The count is kept in a local because no member may be read once the object has deleted
        // itself.
        if (left == 0) delete this;
        return left;
    }
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (!object) return com::E_POINTER;
        // IUnknown is always answered through the IMFMediaBuffer base. COM requires one stable
        // IUnknown address per object, and the two bases lie at different addresses.
        if (iid == com::IID_IUnknown || iid == IID_IMFMediaBuffer) {
            *object = static_cast<IMFMediaBuffer*>(this);
        } else if (iid == IID_IMF2DBuffer) {
            *object = static_cast<IMF2DBuffer*>(this);
        } else {
            *object = nullptr;
            return com::E_NOINTERFACE;
        }
        AddRef();
        return com::S_OK;
    }
    // Gives direct access to the bytes and excludes nobody, so threads that share the buffer must
    // coordinate themselves. The pointer lasts as long as the object because bytes_ is never
    // resized. Both length outputs are optional.
    HRESULT Lock(std::uint8_t** buffer, std::uint32_t* max_length, std::uint32_t* current_length) override {
        if (!buffer) return com::E_POINTER;
        *buffer = bytes_.data();
        if (max_length) *max_length = static_cast<std::uint32_t>(bytes_.size());
        if (current_length) *current_length = current_;
        return com::S_OK;
    }
    HRESULT Unlock() override { return com::S_OK; }
    HRESULT GetCurrentLength(std::uint32_t* length) override {
        if (!length) return com::E_POINTER;
        *length = current_;
        return com::S_OK;
    }
    HRESULT SetCurrentLength(std::uint32_t length) override {
        // A length equal to the capacity is allowed; anything larger would claim bytes the buffer
        // does not have.
        if (length > bytes_.size()) return com::E_INVALIDARG;
        current_ = length;
        return com::S_OK;
    }
    HRESULT GetMaxLength(std::uint32_t* length) override {
        if (!length) return com::E_POINTER;
        *length = static_cast<std::uint32_t>(bytes_.size());
        return com::S_OK;
    }
    HRESULT Lock2D(std::uint8_t** scanline0, std::int32_t* pitch) override {
        if (!scanline0 || !pitch) return com::E_POINTER;
        *scanline0 = bytes_.data();
        *pitch = pitch_;
        return com::S_OK;
    }
    HRESULT Unlock2D() override { return com::S_OK; }
    HRESULT GetContiguousLength(std::uint32_t* length) override { return GetMaxLength(length); }

private:
    com::RefCount refs_;
    std::vector<std::uint8_t> bytes_;
    std::int32_t pitch_;
    // Starts at 0, so a new buffer reports no valid data until SetCurrentLength is called,
    // although its bytes exist and are zero.
    std::atomic<std::uint32_t> current_{0};
};

// A sample holds its buffers in the order they were added, plus a time and a duration. mutex_
// guards these three; the attributes belong to the base class.
class Sample final : public Attributes<IMFSample> {
public:
    ZV_COM_REFCOUNT()
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        return answer(this, iid, object, {com::IID_IUnknown, IID_IMFAttributes, IID_IMFSample});
    }
    HRESULT SetSampleTime(std::int64_t time) override { return store(time_, time); }
    HRESULT GetSampleTime(std::int64_t* time) override { return load(time_, time); }
    HRESULT SetSampleDuration(std::int64_t duration) override { return store(duration_, duration); }
    HRESULT GetSampleDuration(std::int64_t* duration) override { return load(duration_, duration); }
    HRESULT GetBufferCount(std::uint32_t* count) override {
        if (!count) return com::E_POINTER;
        std::scoped_lock lock(mutex_);
        *count = static_cast<std::uint32_t>(buffers_.size());
        return com::S_OK;
    }
    HRESULT GetBufferByIndex(std::uint32_t index, IMFMediaBuffer** buffer) override {
        if (!buffer) return com::E_POINTER;
        std::scoped_lock lock(mutex_);
        if (index >= buffers_.size()) return com::E_INVALIDARG;
        *buffer = ComPtr<IMFMediaBuffer>(buffers_[index]).detach();
        return com::S_OK;
    }
    HRESULT AddBuffer(IMFMediaBuffer* buffer) override {
        if (!buffer) return com::E_POINTER;
        std::scoped_lock lock(mutex_);
        // The sample keeps its own reference, so the caller may release the buffer afterwards.
        // Adding the same buffer twice gives two entries.
        buffers_.emplace_back(buffer);
        return com::S_OK;
    }

private:
    HRESULT store(std::optional<std::int64_t>& field, std::int64_t value) {
        std::scoped_lock lock(mutex_);
        field = value;
        return com::S_OK;
    }
    HRESULT load(const std::optional<std::int64_t>& field, std::int64_t* out) {
        if (!out) return com::E_POINTER;
        std::scoped_lock lock(mutex_);
        if (!field) return MF_E_NO_SAMPLE_TIMESTAMP;
        *out = *field;
        return com::S_OK;
    }
    static constexpr HRESULT MF_E_NO_SAMPLE_TIMESTAMP = com::hr(0xC00D36E7);
    com::RefCount refs_;
    std::mutex mutex_;
    // Being optional, an unset time stays distinct from time 0, which is a valid value.
    std::optional<std::int64_t> time_;
    std::optional<std::int64_t> duration_;
    std::vector<ComPtr<IMFMediaBuffer>> buffers_;
};

// The failure armed for the next startup call; S_OK means none is armed.
std::atomic<HRESULT> next_startup_failure{com::S_OK};

}  // namespace

void fail_next_startup(HRESULT failure) { next_startup_failure.store(failure); }

HRESULT startup(std::uint32_t version, std::uint32_t) {
    // exchange reads and disarms in one step, so an armed failure hits exactly one call even when
    // several threads start up together. A success code armed here is discarded and the version
    // check goes on as usual.
    if (auto failure = next_startup_failure.exchange(com::S_OK); com::failed(failure)) return failure;
    return version == MF_VERSION ? com::S_OK : MF_E_PLATFORM_NOT_INITIALIZED;
}

// The unnamed second argument has no effect on the store that is created.
HRESULT create_attributes(IMFAttributes** attributes, std::uint32_t) { return make_as<AttributeStore>(attributes); }

HRESULT create_event_queue(IMFMediaEventQueue** queue) { return make_as<EventQueue>(queue); }

HRESULT create_media_event(std::uint32_t type, const GUID& extended_type, HRESULT status, const PropVariant* value,
                           IMFMediaEvent** event) {
    return make_as<MediaEvent>(event, type, extended_type, status, value ? *value : PropVariant{});
}

HRESULT create_media_type(IMFMediaType** type) { return make_as<MediaType>(type); }

HRESULT create_stream_descriptor(std::uint32_t identifier, std::uint32_t type_count, IMFMediaType** types,
                                 IMFStreamDescriptor** descriptor) {
    if (!descriptor || (type_count && !types)) return com::E_POINTER;
    // A stream must offer at least one type. With a valid `descriptor` and a count of 0 this is
    // the answer even when `types` is null.
    if (type_count == 0) return com::E_INVALIDARG;
    std::vector<ComPtr<IMFMediaType>> held;
    // Takes a reference to each type, so the caller may release its own once this returns.
    for (std::uint32_t i = 0; i < type_count; ++i) held.emplace_back(types[i]);
    MediaTypeHandler* handler = nullptr;
    if (auto failure = make(&handler, std::move(held)); com::failed(failure)) return failure;
    // adopt takes over the handler's first reference, so the handler is released even if the
    // descriptor cannot be created.
    return make_as<StreamDescriptor>(descriptor, identifier, ComPtr<IMFMediaTypeHandler>::adopt(handler));
}

HRESULT create_presentation_descriptor(std::uint32_t stream_count, IMFStreamDescriptor** streams,
                                       IMFPresentationDescriptor** descriptor) {
    // A null `streams` is accepted when the count is 0, which creates a presentation without
    // streams.
    if (!descriptor || (stream_count && !streams)) return com::E_POINTER;
    std::vector<ComPtr<IMFStreamDescriptor>> held;
    for (std::uint32_t i = 0; i < stream_count; ++i) held.emplace_back(streams[i]);
    return make_as<PresentationDescriptor>(descriptor, std::move(held));
}

HRESULT create_2d_media_buffer(std::uint32_t width, std::uint32_t height, const GUID& subtype, bool bottom_up,
                               IMFMediaBuffer** buffer) {
    if (!buffer) return com::E_POINTER;
    *buffer = nullptr;
    // NV12 stores one pair of chroma values for each block of 2 by 2 pixels, so both dimensions
    // must be even, and an empty picture is refused as well.
    if (subtype != MFVideoFormat_NV12 || width == 0 || height == 0 || width % 2 || height % 2) return MF_E_INVALIDTYPE;
    // A full luma plane plus a chroma plane of half its height makes 3/2 bytes per pixel: 1920 by
    // 1080 needs 3110400 bytes. Widening first matters, as 65536 by 65536 would wrap to 0 in 32
    // bits; here it gives 6442450944 and is refused by the next line.
    const std::uint64_t size = std::uint64_t(width) * height * 3 / 2;
    if (size > 0xFFFFFFFFu) return com::E_INVALIDARG;
    const auto pitch = static_cast<std::int32_t>(width) * (bottom_up ? -1 : 1);
    return make_as<PictureBuffer>(buffer, static_cast<std::uint32_t>(size), pitch);
}

HRESULT create_sample(IMFSample** sample) { return make_as<Sample>(sample); }

}  // namespace zelvo::platform::mf
