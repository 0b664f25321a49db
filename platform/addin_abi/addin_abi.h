#pragma once
// Binary interface between the accounting platform (the host) and an add-in library.
//
// The host finds four exported C functions, receives component objects as pointers to
// their first interface and calls them through virtual-function tables. On Linux one
// calling convention (the compiler's default) serves exports and table entries alike; the
// compiler's C++ ABI lays out the tables of the abstract classes below. Every integer in
// the tables is 32-bit, host texts are zero-terminated UTF-16 (char16_t), host Booleans are
// 32-bit words (0 false, all bits set true).

#include <cstddef>
#include <cstdint>

namespace platform {

using HostBool = int32_t;
inline constexpr HostBool kHostFalse = 0;
inline constexpr HostBool kHostTrue = -1;

// Capability level the host announces through SetPlatformCapabilities.
enum TAppCapabilities : int32_t {
  eAppCapabilitiesInvalid = -1,
  eAppCapabilities1 = 1,
};

// Codes of the host's AddError.
enum TErrorCode : uint16_t {
  ADDIN_E_NONE = 1000,
  ADDIN_E_ORDINARY = 1001,
  ADDIN_E_ATTENTION = 1002,
  ADDIN_E_IMPORTANT = 1003,
  ADDIN_E_VERY_IMPORTANT = 1004,
  ADDIN_E_INFO = 1005,
  ADDIN_E_FAIL = 1006,
  ADDIN_E_MSGBOX_ATTENTION = 1007,
  ADDIN_E_MSGBOX_INFO = 1008,
  ADDIN_E_MSGBOX_FAIL = 1009,
};

// Type codes of the value record; `vt` is read and written as one 32-bit word.
enum TEnumVar : uint32_t {
  VTYPE_EMPTY = 0,
  VTYPE_NULL = 1,
  VTYPE_I2 = 2,
  VTYPE_I4 = 3,
  VTYPE_R4 = 4,
  VTYPE_R8 = 5,
  VTYPE_DATE = 6,
  VTYPE_TM = 7,
  VTYPE_PSTR = 8,
  VTYPE_INTERFACE = 9,
  VTYPE_ERROR = 10,
  VTYPE_BOOL = 11,
  VTYPE_VARIANT = 12,
  VTYPE_I1 = 13,
  VTYPE_UI1 = 14,
  VTYPE_UI2 = 15,
  VTYPE_UI4 = 16,
  VTYPE_I8 = 17,
  VTYPE_UI8 = 18,
  VTYPE_INT = 19,
  VTYPE_UINT = 20,
  VTYPE_HRESULT = 21,
  VTYPE_PWSTR = 22,
  VTYPE_BLOB = 23,
  VTYPE_CLSID = 24,
  VTYPE_STR_BLOB = 4095,
  VTYPE_VECTOR = 4096,
  VTYPE_ARRAY = 8192,
  VTYPE_BYREF = 16384,
  VTYPE_RESERVED = 32768,
  VTYPE_ILLEGAL = 65535,
};

// Calendar time as the host passes it (VTYPE_TM): months 0-11, years since 1900.
struct TTm {
  int32_t tm_sec;
  int32_t tm_min;
  int32_t tm_hour;
  int32_t tm_mday;
  int32_t tm_mon;
  int32_t tm_year;
  int32_t tm_wday;
  int32_t tm_yday;
  int32_t tm_isdst;
};

struct TGuid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

struct T1CVariant;

// The value: one member of the union, chosen by `vt`.
union TVarValue {
  int8_t i8Val;
  int16_t shortVal;
  int32_t lVal;
  int32_t intVal;
  uint32_t uintVal;
  uint32_t ulVal;
  int64_t llVal;
  uint8_t ui8Val;
  uint16_t ushortVal;
  uint64_t ullVal;
  int32_t errCode;
  int32_t hRes;
  float fltVal;
  double dblVal;
  HostBool bVal;
  double date;  // days since 1899-12-30; the fraction is the time of day
  T1CVariant* pvarVal;
  TTm tmVal;
  struct {
    void* pInterfaceVal;
    TGuid InterfaceID;
  };
  struct {
    char* pstrVal;    // VTYPE_PSTR and VTYPE_BLOB
    uint32_t strLen;  // byte count
  };
  struct {
    char16_t* pwstrVal;  // VTYPE_PWSTR
    uint32_t wstrLen;    // 16-bit units, terminator not counted
  };
  unsigned char raw[40];
};

// The host's 48-byte tagged value record.
struct T1CVariant {
  TVarValue Value;
  uint32_t cbElements;
  uint32_t vt;
};

static_assert(sizeof(TTm) == 36);
static_assert(sizeof(TVarValue) == 40);
static_assert(sizeof(T1CVariant) == 48);
static_assert(offsetof(T1CVariant, cbElements) == 40);
static_assert(offsetof(T1CVariant, vt) == 44);
static_assert(offsetof(TVarValue, strLen) == sizeof(void*));
static_assert(offsetof(TVarValue, wstrLen) == sizeof(void*));
static_assert(offsetof(TVarValue, InterfaceID) == sizeof(void*));
static_assert(sizeof(HostBool) == 4);
static_assert(sizeof(TAppCapabilities) == 4);

// The host's connection, passed to Init. The add-in calls only AddError.
class TAddInDefBase {
 public:
  virtual ~TAddInDefBase() = default;
  virtual HostBool AddError(uint16_t wcode, const char16_t* source, const char16_t* descr,
                            int32_t scode) = 0;
};

// The host's memory manager, passed to setMemManager. Blocks handed to the host through a
// table entry come from AllocMemory and belong to the host.
class T1CMemoryManager {
 public:
  virtual ~T1CMemoryManager() = default;
  virtual HostBool AllocMemory(void** pMemory, uint32_t ulCountByte) = 0;
  virtual void FreeMemory(void** pMemory) = 0;
};

// First interface of a component object: initialisation and shutdown.
class TInitDoneBase {
 public:
  virtual ~TInitDoneBase() = default;
  virtual HostBool Init(TAddInDefBase* disp) = 0;
  virtual HostBool setMemManager(T1CMemoryManager* mem) = 0;
  virtual int32_t GetInfo() = 0;
  virtual void Done() = 0;
};

// Second interface: the language extender (properties and methods).
class TLanguageExtenderBase {
 public:
  virtual ~TLanguageExtenderBase() = default;
  virtual HostBool RegisterExtensionAs(char16_t** wsExtensionName) = 0;
  virtual int32_t GetNProps() = 0;
  virtual int32_t FindProp(const char16_t* wsPropName) = 0;
  virtual const char16_t* GetPropName(int32_t lPropNum, int32_t lPropAlias) = 0;
  virtual HostBool GetPropVal(int32_t lPropNum, T1CVariant* pvarPropVal) = 0;
  virtual HostBool SetPropVal(int32_t lPropNum, T1CVariant* varPropVal) = 0;
  virtual HostBool IsPropReadable(int32_t lPropNum) = 0;
  virtual HostBool IsPropWritable(int32_t lPropNum) = 0;
  virtual int32_t GetNMethods() = 0;
  virtual int32_t FindMethod(const char16_t* wsMethodName) = 0;
  virtual const char16_t* GetMethodName(int32_t lMethodNum, int32_t lMethodAlias) = 0;
  virtual int32_t GetNParams(int32_t lMethodNum) = 0;
  virtual HostBool GetParamDefValue(int32_t lMethodNum, int32_t lParamNum,
                                    T1CVariant* pvarParamDefValue) = 0;
  virtual HostBool HasRetVal(int32_t lMethodNum) = 0;
  virtual HostBool CallAsProc(int32_t lMethodNum, T1CVariant* paParams, int32_t lSizeArray) = 0;
  virtual HostBool CallAsFunc(int32_t lMethodNum, T1CVariant* pvarRetValue, T1CVariant* paParams,
                              int32_t lSizeArray) = 0;
};

// Third interface: the locale.
class TLocaleBase {
 public:
  virtual ~TLocaleBase() = default;
  virtual void SetLocale(const char16_t* loc) = 0;
};

// A component object as the host holds it: the pointer points at the first interface; the
// second and third follow one and two pointers further.
class TComponentBase : public TInitDoneBase, public TLanguageExtenderBase, public TLocaleBase {
 public:
  ~TComponentBase() override = default;
};

static_assert(sizeof(TInitDoneBase) == sizeof(void*));
static_assert(sizeof(TLanguageExtenderBase) == sizeof(void*));
static_assert(sizeof(TLocaleBase) == sizeof(void*));
static_assert(sizeof(TComponentBase) == 3 * sizeof(void*));

// The four exports, looked up by these names.
using SetPlatformCapabilitiesFn = TAppCapabilities (*)(TAppCapabilities Capabilities);
using DestroyObjectFn = int32_t (*)(TComponentBase** pIntf);
using GetClassObjectFn = int32_t (*)(const char16_t* wsName, TComponentBase** pIntf);
using GetClassNamesFn = const char16_t* (*)();

inline constexpr const char* kSetPlatformCapabilities = "SetPlatformCapabilities";
inline constexpr const char* kDestroyObject = "DestroyObject";
inline constexpr const char* kGetClassObject = "GetClassObject";
inline constexpr const char* kGetClassNames = "GetClassNames";

}  // namespace platform
