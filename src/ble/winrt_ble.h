// The Windows Runtime Bluetooth LE interfaces the switch module calls. No
// system header declares them: the runtime class names, the interface ids
// and the vtables (in their documented order) are written out here. The ids
// of parameterised interfaces are computed from their type signatures by the
// runtime's SHA-1 rule (ComputeParameterizedIid).
#pragma once
#include <windows.h>
#include <inspectable.h>
#include <eventtoken.h>
#include <hstring.h>
#include <cstdint>

namespace ble {

// Declares the binary contract between the module and the Windows Runtime's Bluetooth classes.
// Calls go by vtable position, so the order and signature of each method matter even where nothing
// calls it: removing or moving one shifts those after it. A caller gets an object by class name or
// from another call, asks for an interface by its id, and follows the async operations from device
// to services to characteristics. Interface pointers handed out through out parameters are owned
// by the caller and must be released.
enum : int32_t { ASYNC_STARTED = 0, ASYNC_COMPLETED = 1, ASYNC_CANCELED = 2, ASYNC_ERROR = 3 };
// The numbers are the platform's own. A stopped watcher passes through STOPPING first, and ABORTED
// is also a final state, so waiting for STOPPED alone could hang.
enum : int32_t { WATCHER_CREATED = 0, WATCHER_STARTED = 1, WATCHER_STOPPING = 2, WATCHER_STOPPED = 3,
                 WATCHER_ABORTED = 4 };
enum : int32_t { SCANNING_ACTIVE = 1 };
// Has the query go to the device itself instead of answering from the system's cache.
enum : int32_t { CACHE_UNCACHED = 1 };
// The value written to a characteristic's client configuration descriptor to turn notifications
// on.
enum : int32_t { CCCD_NOTIFY = 1 };

// Class names are looked up by their text at run time, so a misspelling shows only as a failed
// activation.
constexpr wchar_t kWatcherClass[] = L"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher";
constexpr wchar_t kDeviceClass[] = L"Windows.Devices.Bluetooth.BluetoothLEDevice";

// {00000036-0000-0000-C000-000000000046}
constexpr GUID IID_AsyncInfo = {0x00000036, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID IID_Inspectable = {0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
// A marker interface without methods of its own. An object that answers to it may be called
// directly from any apartment, without a proxy.
constexpr GUID IID_AgileObject = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
constexpr GUID IID_Watcher = {0xa6ac336f, 0xf3d3, 0x4297, {0x8d, 0x6c, 0xc8, 0x1e, 0xa6, 0x62, 0x3f, 0x40}};
constexpr GUID IID_ReceivedEventArgs = {0x27987ddf, 0xe596, 0x41be, {0x8d, 0x43, 0x9e, 0x67, 0x31, 0xd4, 0xa9, 0x13}};
constexpr GUID IID_Advertisement = {0x066fb2b7, 0x33d1, 0x4e7d, {0x83, 0x67, 0xcf, 0x81, 0xd0, 0xf7, 0x96, 0x53}};
// This id and the next belong to two different interfaces that are both read through IDataItem.
constexpr GUID IID_ManufacturerData = {0x912dba18, 0x6963, 0x4533, {0xb0, 0x61, 0x46, 0x94, 0xda, 0xfb, 0x34, 0xe5}};
constexpr GUID IID_DataSection = {0xd7213314, 0x3a43, 0x40f9, {0xb6, 0xf0, 0x92, 0xbf, 0xef, 0xc3, 0x4a, 0xe3}};
constexpr GUID IID_Buffer = {0x905a0fe0, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};
// Differs from IID_Buffer only in the last byte of the first field, ef against e0, yet it leads to
// a different vtable.
constexpr GUID IID_BufferByteAccess = {0x905a0fef, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};
constexpr GUID IID_Device = {0xb5ee2f7b, 0x4ad8, 0x4642, {0xac, 0x48, 0x80, 0xa0, 0xb5, 0x00, 0xe8, 0x87}};
// A later interface of the same device object as IID_Device, reached through QueryInterface.
constexpr GUID IID_Device3 = {0xaee9e493, 0x44ac, 0x40dc, {0xaf, 0x33, 0xb2, 0xc1, 0x3c, 0x01, 0xca, 0x46}};
constexpr GUID IID_DeviceStatics = {0xc8cf1a19, 0xf0b6, 0x4bf0, {0x86, 0x89, 0x41, 0x30, 0x3d, 0xe2, 0xd9, 0xf4}};
constexpr GUID IID_ServicesResult = {0x171dd3ee, 0x016d, 0x419d, {0x83, 0x8a, 0x57, 0x6c, 0xf4, 0x75, 0xa3, 0xd8}};
constexpr GUID IID_Service3 = {0xb293a950, 0x0c53, 0x437c, {0xa9, 0xb3, 0x5c, 0x32, 0x10, 0xc6, 0xe5, 0x69}};
constexpr GUID IID_CharacteristicsResult = {0x1194945c, 0xb257, 0x4f3e, {0x9d, 0xb7, 0xf6, 0x8b, 0xc9, 0xa9, 0xae, 0xf2}};
constexpr GUID IID_Characteristic = {0x59cb50c1, 0x5934, 0x4f68, {0xa1, 0x98, 0xeb, 0x86, 0x4f, 0xa4, 0x4e, 0x6b}};
constexpr GUID IID_Characteristic3 = {0x3f3c663e, 0x93d4, 0x406b, {0xb8, 0x17, 0xdb, 0x81, 0xf8, 0xed, 0x53, 0xb3}};
constexpr GUID IID_WriteResult = {0x4991ddb1, 0xcb2b, 0x44f7, {0x99, 0xfc, 0xd2, 0x9a, 0x28, 0x71, 0xdc, 0x9b}};
constexpr GUID IID_ValueChangedEventArgs = {0xd21bdb54, 0x06e3, 0x4ed8, {0xa2, 0x63, 0xac, 0xfa, 0xc8, 0xba, 0x73, 0x13}};

// The device's own GATT identifiers.
constexpr GUID kSwitchBotService = {0xcba20d00, 0x224d, 0x11e6, {0x9f, 0xb8, 0x00, 0x02, 0xa5, 0xd5, 0xc5, 0x1b}};
// The three ids differ only in their first field: service, write characteristic, notify
// characteristic.
constexpr GUID kSwitchBotWrite = {0xcba20002, 0x224d, 0x11e6, {0x9f, 0xb8, 0x00, 0x02, 0xa5, 0xd5, 0xc5, 0x1b}};
constexpr GUID kSwitchBotNotify = {0xcba20003, 0x224d, 0x11e6, {0x9f, 0xb8, 0x00, 0x02, 0xa5, 0xd5, 0xc5, 0x1b}};

// The type signatures of the parameterised interfaces the module implements.
enum ParameterizedId {
    PID_RECEIVED_HANDLER,          // TypedEventHandler<Watcher, ReceivedEventArgs>
    PID_DEVICE_COMPLETED,          // AsyncOperationCompletedHandler<BluetoothLEDevice>
    PID_SERVICES_COMPLETED,        // AsyncOperationCompletedHandler<GattDeviceServicesResult>
    PID_CHARACTERISTICS_COMPLETED, // AsyncOperationCompletedHandler<GattCharacteristicsResult>
    PID_WRITE_COMPLETED,           // AsyncOperationCompletedHandler<GattWriteResult>
    PID_VALUE_CHANGED_HANDLER,     // TypedEventHandler<GattCharacteristic, GattValueChangedEventArgs>
    // Equals the number of ids above, 6, only while it stays last.
    PID_COUNT
};
// The interface id is a hash of this text, so a single changed character gives an id the platform
// will not ask for.
const char* ParameterizedSignature(ParameterizedId id);
// The id of a parameterised interface instance from its signature.
bool ComputeParameterizedIid(const char* signature, GUID* out);
// The ids above, computed once.
const GUID& GetParameterizedIid(ParameterizedId id);
// SHA-1 of a byte string (the id rule's hash).
void Sha1(const uint8_t* data, size_t length, uint8_t digest[20]);

// One declaration serves lists of different element types, since the vtable layout is the same for
// all of them.
struct IVectorViewRaw : IInspectable {
    // The pointer is untyped because the element type varies. For a list of objects, pass the
    // address of an interface pointer and release what comes back; an index past the end fails.
    virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, void* item) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE IndexOf(void* value, UINT32* index, boolean* found) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, void* items, UINT32* actual) = 0;
};

// Stands for IAsyncOperation of different result types, which share this layout; the interface id
// tells them apart.
struct IAsyncOperationRaw : IInspectable {
    // Can be set only once per operation. If the operation has already finished, the handler is
    // still called, possibly before this returns.
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IUnknown** handler) = 0;
    // Valid only once the operation has completed. The type behind the pointer depends on the
    // operation, and an object result must be released.
    virtual HRESULT STDMETHODCALLTYPE GetResults(void* results) = 0;
};

// A separate interface of the same operation object, so it needs a QueryInterface and its own
// release.
struct IAsyncInfoRaw : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(int32_t* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) = 0;
    virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
    // Fails while the operation is still running; it must reach a final status first.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

struct IBufferRaw : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Length(UINT32 value) = 0;
};

// Derives from IUnknown, not IInspectable, so Buffer sits in the fourth slot. Adding the three
// IInspectable methods would make the call land elsewhere.
struct IBufferByteAccessRaw : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Buffer(BYTE** value) = 0;
};

struct IWatcher : IInspectable {
    // The INT64 stands for the runtime's TimeSpan, a struct with one 64-bit field in units of 100
    // ns.
    virtual HRESULT STDMETHODCALLTYPE get_MinSamplingInterval(INT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaxSamplingInterval(INT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MinOutOfRangeTimeout(INT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaxOutOfRangeTimeout(INT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ScanningMode(int32_t* value) = 0;
    // To be set before Start, as RunScan does.
    virtual HRESULT STDMETHODCALLTYPE put_ScanningMode(int32_t value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SignalStrengthFilter(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SignalStrengthFilter(IInspectable* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AdvertisementFilter(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdvertisementFilter(IInspectable* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Start() = 0;
    // Returns before the watcher has stopped. Advertisements may still be delivered until
    // get_Status leaves WATCHER_STOPPING.
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // The token is the only key to remove_Received, so it has to be kept as long as the handler is
    // attached.
    virtual HRESULT STDMETHODCALLTYPE add_Received(IUnknown* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Received(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Stopped(IUnknown* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Stopped(EventRegistrationToken token) = 0;
};

struct IAdvertisement;
struct IReceivedEventArgs : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_RawSignalStrengthInDBm(INT16* value) = 0;
    // The 48-bit address lies in the low bits and the upper 16 are unused.
    virtual HRESULT STDMETHODCALLTYPE get_BluetoothAddress(UINT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AdvertisementType(int32_t* value) = 0;
    // Stands for the runtime's DateTime, one 64-bit field counting 100 ns units.
    virtual HRESULT STDMETHODCALLTYPE get_Timestamp(INT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Advertisement(IAdvertisement** value) = 0;
};

struct IAdvertisement : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Flags(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Flags(IInspectable* value) = 0;
    // The caller owns the returned string and must delete it with WindowsDeleteString.
    virtual HRESULT STDMETHODCALLTYPE get_LocalName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_LocalName(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ServiceUuids(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ManufacturerData(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DataSections(IInspectable** value) = 0;
    // Selects by company id, so the entries' data starts after that id. A device without such data
    // gives an empty list, not an error.
    virtual HRESULT STDMETHODCALLTYPE GetManufacturerDataByCompanyId(UINT16 company, IVectorViewRaw** value) = 0;
    // The section's data starts after the type byte. For 16-bit service data the first two bytes
    // are therefore the UUID.
    virtual HRESULT STDMETHODCALLTYPE GetSectionsByType(BYTE type, IVectorViewRaw** value) = 0;
};

// Manufacturer data and data sections share this layout.
struct IDataItem : IInspectable {
    // The callee writes only two bytes or one, so the variable must be set to 0 beforehand or its
    // upper bytes keep their old value.
    virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32* value) = 0;   // CompanyId (16 bits) / DataType (8 bits)
    virtual HRESULT STDMETHODCALLTYPE put_Id(UINT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Data(IBufferRaw** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Data(IBufferRaw* value) = 0;
};

// The static methods of the device class, reached through its activation factory, not through an
// instance.
struct IDeviceStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING id, IAsyncOperationRaw** operation) = 0;
    // The operation can complete with a null device when the address is not found, so a completed
    // status alone does not prove there is one.
    virtual HRESULT STDMETHODCALLTYPE FromBluetoothAddressAsync(UINT64 address, IAsyncOperationRaw** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING* value) = 0;
};

struct IDevice3 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_DeviceAccessInformation(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestAccessAsync(IAsyncOperationRaw** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGattServicesAsync(IAsyncOperationRaw** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGattServicesWithCacheModeAsync(int32_t mode, IAsyncOperationRaw** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGattServicesForUuidAsync(GUID uuid, IAsyncOperationRaw** operation) = 0;
    // Limits the query to one service and takes a cache mode, where CACHE_UNCACHED fits.
    virtual HRESULT STDMETHODCALLTYPE GetGattServicesForUuidWithCacheModeAsync(GUID uuid, int32_t mode,
                                                                               IAsyncOperationRaw** operation) = 0;
};

// GattDeviceServicesResult, GattCharacteristicsResult: status, protocol
// error, then the list.
struct IListResult : IInspectable {
    // Tells how the exchange with the device went. An operation can complete while this reports an
    // unreachable device, so it is to be checked before the list.
    virtual HRESULT STDMETHODCALLTYPE get_Status(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProtocolError(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_List(IVectorViewRaw** value) = 0;
};

struct IService3 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_DeviceAccessInformation(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Session(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SharingMode(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestAccessAsync(IAsyncOperationRaw** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenAsync(int32_t mode, IAsyncOperationRaw** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCharacteristicsAsync(IAsyncOperationRaw** operation) = 0;
    // Lists all characteristics of the service; the wanted one is then picked by
    // ICharacteristic::get_Uuid.
    virtual HRESULT STDMETHODCALLTYPE GetCharacteristicsWithCacheModeAsync(int32_t mode,
                                                                           IAsyncOperationRaw** operation) = 0;
};

struct ICharacteristic : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_CharacteristicProperties(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProtectionLevel(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ProtectionLevel(int32_t value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UserDescription(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Uuid(GUID* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AttributeHandle(UINT16* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PresentationFormats(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadValueAsync(IAsyncOperationRaw** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadValueWithCacheModeAsync(int32_t mode, IAsyncOperationRaw** operation) = 0;
    // Completes with a bare status code, unlike WriteValueWithResultAsync in ICharacteristic3,
    // which gives a result object.
    virtual HRESULT STDMETHODCALLTYPE WriteValueAsync(IBufferRaw* value, IAsyncOperationRaw** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteValueWithOptionAsync(IBufferRaw* value, int32_t option,
                                                                IAsyncOperationRaw** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadClientCharacteristicConfigurationDescriptorAsync(
        IAsyncOperationRaw** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteClientCharacteristicConfigurationDescriptorAsync(
        int32_t value, IAsyncOperationRaw** operation) = 0;
    // Adding the handler does not make the device send. The client configuration descriptor must
    // also be written with CCCD_NOTIFY.
    virtual HRESULT STDMETHODCALLTYPE add_ValueChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ValueChanged(EventRegistrationToken token) = 0;
};

// A later interface of the characteristic object, reached by QueryInterface; its writes report a
// result object.
struct ICharacteristic3 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetDescriptorsAsync(IAsyncOperationRaw** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescriptorsWithCacheModeAsync(int32_t mode,
                                                                       IAsyncOperationRaw** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescriptorsForUuidAsync(GUID uuid, IAsyncOperationRaw** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescriptorsForUuidWithCacheModeAsync(GUID uuid, int32_t mode,
                                                                              IAsyncOperationRaw** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteValueWithResultAsync(IBufferRaw* value, IAsyncOperationRaw** op) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteValueWithResultAndOptionAsync(IBufferRaw* value, int32_t option,
                                                                         IAsyncOperationRaw** operation) = 0;
    // Completes with the same result class as the value writes, so PID_WRITE_COMPLETED is the
    // right handler id for both.
    virtual HRESULT STDMETHODCALLTYPE WriteClientCharacteristicConfigurationDescriptorWithResultAsync(
        int32_t value, IAsyncOperationRaw** operation) = 0;
};

struct IValueChangedEventArgs : IInspectable {
    // The buffer is returned with a reference; its bytes, read through ReadBufferBytes, last only
    // until that is released.
    virtual HRESULT STDMETHODCALLTYPE get_CharacteristicValue(IBufferRaw** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Timestamp(INT64* value) = 0;
};

// The handler shapes the module implements.
struct IEventHandlerRaw : IUnknown {
    // Runtime delegates derive from IUnknown alone, so Invoke directly follows Release in the
    // vtable.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* sender, IInspectable* args) = 0;
};
struct ICompletedHandlerRaw : IUnknown {
    // The status uses the ASYNC_ values. It also arrives as canceled or error, and then there are
    // no results to fetch.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperationRaw* operation, int32_t status) = 0;
};

}  // namespace ble
