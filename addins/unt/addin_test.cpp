// The framework seen from the host: exports, objects, interfaces, bindings and write-back,
// through the example add-in loaded with dlopen.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "testing/addin_host/addin_host.h"

namespace {

using addin_host::CallResult;
using platform::T1CVariant;

// Each test starts a fresh session on the example library, loaded with RTLD_NOW so unresolved
// symbols fail the load at once, and asks for the class TAddInNTolvena; the object is not
// attached, so tests can check what is refused before Init and setMemManager.
class AddinTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    s_ = addin_host::Session::Start(EXAMPLE_ONE_PATH, u"TAddInNTolvena", RTLD_NOW | RTLD_LOCAL,
                                    &error);
    ASSERT_NE(s_, nullptr) << error;
  }

  // An object with the host's connection and memory manager.
  addin_host::Object& Attached() {
    // Attach gives the object the session's connection and memory manager; tests that check
    // refusals skip it or set only one of the two.
    EXPECT_TRUE(s_->Attach());
    return *s_->object;
  }

  int32_t Number(const char16_t* name) { return s_->object->Extender().FindMethod(name); }

  std::unique_ptr<addin_host::Session> s_;
};

// The class names come from the library's own storage: the same pointer on every call and no block
// taken from the host's memory.
TEST_F(AddinTest, ClassNamesAreOneNameKeptByTheLibrary) {
  const char16_t* names = s_->library->GetClassNames();
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(std::u16string(names), u"TAddInNTolvena");
  EXPECT_EQ(s_->library->GetClassNames(), names);
  EXPECT_EQ(s_->memory.allocations(), 0);
}

// Whatever capability value is offered, including the undefined 7, the answer is
// eAppCapabilities1.
TEST_F(AddinTest, PlatformCapabilitiesAnswerOne) {
  for (auto c : {platform::eAppCapabilitiesInvalid, platform::eAppCapabilities1,
                 static_cast<platform::TAppCapabilities>(7)}) {
    EXPECT_EQ(s_->library->SetPlatformCapabilities(c), platform::eAppCapabilities1);
  }
}

TEST_F(AddinTest, ObjectsAreCreatedByNameInAnyCaseAndDestroyedOnce) {
  platform::TComponentBase* intf = nullptr;
  int32_t result = s_->library->GetClassObject(u"taddinntolvena", &intf);
  ASSERT_NE(intf, nullptr);
  // On a 32-bit build the answer equals the object pointer's value; on a 64-bit build it is only
  // checked to be nonzero.
  if constexpr (sizeof(void*) == 4) {
    EXPECT_EQ(result, static_cast<int32_t>(reinterpret_cast<uintptr_t>(intf)));
  } else {
    EXPECT_NE(result, 0);
  }

  platform::TComponentBase* held = intf;
  // A slot that already holds an object is answered 0 and keeps its pointer.
  EXPECT_EQ(s_->library->GetClassObject(u"TAddInNTolvena", &intf), 0);
  EXPECT_EQ(intf, held);

  EXPECT_EQ(s_->library->DestroyObject(&intf), 0);
  EXPECT_EQ(intf, nullptr);
  EXPECT_EQ(s_->library->DestroyObject(&intf), -1);
  EXPECT_EQ(s_->library->DestroyObject(nullptr), -1);

  // An unknown name, a null name and a null slot each answer 0, and intf stays null.
  EXPECT_EQ(s_->library->GetClassObject(u"TAddInNTolvenaX", &intf), 0);
  EXPECT_EQ(s_->library->GetClassObject(nullptr, &intf), 0);
  EXPECT_EQ(s_->library->GetClassObject(u"TAddInNTolvena", nullptr), 0);
  EXPECT_EQ(intf, nullptr);
}

// GetInfo answers 2000 before and after Done; a null connection and a null memory manager are
// refused, and a null locale is accepted.
TEST_F(AddinTest, InitAndMemoryManagerRefuseNull) {
  EXPECT_EQ(s_->object->InitDone().GetInfo(), 2000);
  EXPECT_EQ(s_->object->InitDone().Init(nullptr), platform::kHostFalse);
  EXPECT_EQ(s_->object->InitDone().setMemManager(nullptr), platform::kHostFalse);
  EXPECT_EQ(s_->object->InitDone().Init(&s_->connection), platform::kHostTrue);
  EXPECT_EQ(s_->object->InitDone().setMemManager(&s_->memory), platform::kHostTrue);
  s_->object->Locale().SetLocale(u"ru_RU");
  s_->object->Locale().SetLocale(nullptr);
  s_->object->InitDone().Done();
  EXPECT_EQ(s_->object->InitDone().GetInfo(), 2000);
}

TEST_F(AddinTest, ExtensionNameNeedsTheMemoryManager) {
  char16_t marker[] = u"untouched";
  char16_t* out = marker;
  // Without a memory manager there is no block to return the name in, so the answer is false and
  // the host's pointer keeps the marker.
  EXPECT_EQ(s_->object->ExtensionName(&out), std::nullopt);
  EXPECT_EQ(out, marker);

  Attached();
  EXPECT_EQ(s_->object->ExtensionName(&out), u"ExampleOne");
  // "ExampleOne" is 10 UTF-16 units plus the terminator, at 2 bytes each: 22 bytes.
  EXPECT_EQ(s_->memory.BlockSize(out), (10 + 1) * 2);

  // A refused block answers false and leaves the host's pointer alone.
  out = marker;
  s_->memory.RefuseAllocation(1);
  EXPECT_EQ(s_->object->ExtensionName(&out), std::nullopt);
  EXPECT_EQ(out, marker);
  EXPECT_EQ(s_->object->Extender().RegisterExtensionAs(nullptr), platform::kHostFalse);
}

TEST_F(AddinTest, MethodsAreFoundByEitherNameInAnyCase) {
  auto& ext = s_->object->Extender();
  // The example binds 15 methods, numbered 0 to 14; Echo is number 0 and is found by either name
  // in any letter case.
  EXPECT_EQ(ext.GetNMethods(), 15);
  for (const char16_t* name : {u"Echo", u"echo", u"ECHO", u"Эхо", u"эхо", u"ЭХО"}) {
    EXPECT_EQ(Number(name), 0) << addin_host::TextOf(s_->strings.Wide(name));
  }
  // Case folding covers the Kazakh Cyrillic letters қ, ұ and ғ too, so the lower- and upper-case
  // aliases both find method 11.
  EXPECT_EQ(Number(u"тексеруқұрылғы"), Number(u"CHECKDEVICE"));
  EXPECT_EQ(Number(u"ТЕКСЕРУҚҰРЫЛҒЫ"), 11);
  EXPECT_EQ(Number(u"pong"), 13);  // English "Pong" wins over the earlier alias "Pong"
  EXPECT_EQ(Number(u"ЭхоВторое"), 14);
  EXPECT_EQ(Number(u"Missing"), -1);
  EXPECT_EQ(Number(u""), -1);
  EXPECT_EQ(ext.FindMethod(nullptr), -1);
}

TEST_F(AddinTest, MethodNamesNeedTheMemoryManager) {
  EXPECT_EQ(s_->object->MethodName(0, 0), std::nullopt);
  Attached();
  EXPECT_EQ(s_->object->MethodName(0, 0), u"Echo");
  EXPECT_EQ(s_->object->MethodName(0, 1), u"Эхо");
  EXPECT_EQ(s_->object->MethodName(11, 1), u"ТексеруҚұрылғы");
  // Alias 2 or -1, method -1 and method 15, one past the last, give the empty text, which reaches
  // the host as no name at all.
  EXPECT_EQ(s_->object->MethodName(0, 2), std::nullopt);
  EXPECT_EQ(s_->object->MethodName(0, -1), std::nullopt);
  EXPECT_EQ(s_->object->MethodName(-1, 0), std::nullopt);
  EXPECT_EQ(s_->object->MethodName(15, 0), std::nullopt);
  s_->memory.RefuseAllocation(1);
  EXPECT_EQ(s_->object->MethodName(0, 0), std::nullopt);
}

TEST_F(AddinTest, ParameterCountsAndReturnValues) {
  auto& ext = s_->object->Extender();
  struct Case {
    const char16_t* name;
    int32_t params;
  } cases[] = {{u"Echo", 1}, {u"AppendMark", 2}, {u"Fail", 0}, {u"Join", 12}, {u"Money", 0}};
  for (const Case& c : cases) {
    int32_t n = Number(c.name);
    EXPECT_EQ(ext.GetNParams(n), c.params);
    EXPECT_EQ(ext.HasRetVal(n), platform::kHostTrue);
  }
  EXPECT_EQ(ext.GetNParams(15), 0);
  EXPECT_EQ(ext.GetNParams(-1), 0);
  EXPECT_EQ(ext.HasRetVal(15), platform::kHostFalse);
  EXPECT_EQ(ext.HasRetVal(-1), platform::kHostFalse);
}

TEST_F(AddinTest, NoPropertiesAndNoDefaults) {
  auto& ext = s_->object->Extender();
  Attached();
  T1CVariant value = addin_host::I4(5);
  EXPECT_EQ(ext.GetNProps(), 0);
  EXPECT_EQ(ext.FindProp(u"Anything"), -1);
  EXPECT_EQ(ext.GetPropName(0, 0), nullptr);
  EXPECT_EQ(ext.IsPropReadable(0), platform::kHostFalse);
  EXPECT_EQ(ext.IsPropWritable(0), platform::kHostFalse);
  EXPECT_EQ(ext.GetPropVal(0, &value), platform::kHostFalse);
  EXPECT_EQ(ext.SetPropVal(0, &value), platform::kHostFalse);
  // With a memory manager, a refused default still empties the record: I4 5 becomes VTYPE_EMPTY.
  EXPECT_EQ(ext.GetParamDefValue(0, 0, &value), platform::kHostFalse);
  EXPECT_EQ(value.vt, platform::VTYPE_EMPTY);
  EXPECT_TRUE(s_->connection.errors().empty());
}

// Without a memory manager the request is refused before the record is touched, so it stays
// VTYPE_I4.
TEST_F(AddinTest, DefaultValuesWithoutMemoryManagerLeaveTheRecord) {
  T1CVariant value = addin_host::I4(5);
  EXPECT_EQ(s_->object->Extender().GetParamDefValue(0, 0, &value), platform::kHostFalse);
  EXPECT_EQ(value.vt, platform::VTYPE_I4);
}

TEST_F(AddinTest, TextParametersAreWrittenBackInNewHostBlocks) {
  Attached();
  T1CVariant in = s_->strings.Narrow("чек");
  T1CVariant out = s_->strings.Wide(u"old");
  CallResult r = s_->object->Call(u"AppendMark", {in, out});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.ret.vt, platform::VTYPE_BOOL);
  EXPECT_EQ(r.ret.Value.bVal, platform::kHostTrue);
  // The narrow text comes back as a wide one; the host's own blocks are not reused.
  ASSERT_EQ(r.params[0].vt, platform::VTYPE_PWSTR);
  EXPECT_EQ(addin_host::TextOf(r.params[0]), "чек");
  // "чек" is 3 UTF-16 units; with the terminator at 2 bytes each the new block is (3+1)*2 = 8
  // bytes.
  EXPECT_EQ(r.params[0].Value.wstrLen, 3u);
  EXPECT_EQ(s_->memory.BlockSize(r.params[0].Value.pwstrVal), 8);
  ASSERT_EQ(r.params[1].vt, platform::VTYPE_PWSTR);
  EXPECT_EQ(addin_host::TextOf(r.params[1]), "чек!");
  EXPECT_NE(r.params[1].Value.pwstrVal, out.Value.pwstrVal);
  // "чек!" is 4 units, so (4+1)*2 = 10 bytes, in a block other than the one the host passed in.
  EXPECT_EQ(s_->memory.BlockSize(r.params[1].Value.pwstrVal), 10);

  // Called as a procedure through its Russian alias; the integer 7 stays VTYPE_I4 after write-back
  // while the second parameter becomes "7!".
  CallResult proc = s_->object->CallProc(u"ДобавитьЗнак", {addin_host::I4(7), s_->strings.Wide(u"")});
  ASSERT_TRUE(proc.ok);
  EXPECT_EQ(addin_host::TextOf(proc.params[1]), "7!");
  EXPECT_EQ(proc.params[0].vt, platform::VTYPE_I4);
}

TEST_F(AddinTest, TwelveParametersArriveInOrder) {
  Attached();
  std::vector<T1CVariant> params;
  for (int i = 1; i <= 12; ++i) params.push_back(addin_host::I4(i));
  // Text at the fifth position shows that parameters keep their positions, not just that each is
  // converted.
  params[4] = s_->strings.Wide(u"пять");
  CallResult r = s_->object->Call(u"соединить", params);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(addin_host::TextOf(r.ret), "1,2,3,4,пять,6,7,8,9,10,11,12");
}

TEST_F(AddinTest, MethodWithoutParametersTakesANullArray) {
  Attached();
  // VTYPE_ILLEGAL is a value the call must overwrite; a null array with size 0 is accepted.
  T1CVariant ret = addin_host::OfType(platform::VTYPE_ILLEGAL);
  ASSERT_EQ(s_->object->Extender().CallAsFunc(Number(u"CallCount"), &ret, nullptr, 0),
            platform::kHostTrue);
  EXPECT_EQ(ret.vt, platform::VTYPE_I4);
  EXPECT_EQ(ret.Value.lVal, 0);
  // CallCount answers 0 on its first call and 1 on the next.
  EXPECT_EQ(s_->object->Call(u"CallCount", {}).ret.Value.lVal, 1);
}

TEST_F(AddinTest, AFailureInsideAMethodIsReportedOnce) {
  Attached();
  // Fail throws inside the method; the call answers false, the result stays empty, and exactly one
  // error reaches the connection, with the class name as source and status 0.
  CallResult r = s_->object->Call(u"Fail", {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.ret.vt, platform::VTYPE_EMPTY);
  ASSERT_EQ(s_->connection.errors().size(), 1u);
  const addin_host::ReportedError& e = s_->connection.errors()[0];
  EXPECT_EQ(e.code, platform::ADDIN_E_FAIL);
  EXPECT_EQ(e.source, u"TAddInNTolvena");
  EXPECT_EQ(e.description, u"Сбой метода");
  EXPECT_EQ(e.status, 0);

  // A parameter array shorter than the binding's count fails the same way.
  s_->connection.Clear();
  // One parameter where AppendMark binds two fails inside the binding before the method runs, and
  // is reported as ADDIN_E_FAIL too.
  r = s_->object->Call(u"AppendMark", {s_->strings.Wide(u"one")});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.ret.vt, platform::VTYPE_EMPTY);
  ASSERT_EQ(s_->connection.errors().size(), 1u);
  EXPECT_EQ(s_->connection.errors()[0].code, platform::ADDIN_E_FAIL);
}

TEST_F(AddinTest, AFailureWithoutConnectionIsAnsweredFalse) {
  // Only the memory manager is set, so Fail's report has no connection to go to; the call still
  // answers false.
  ASSERT_EQ(s_->object->InitDone().setMemManager(&s_->memory), platform::kHostTrue);
  EXPECT_FALSE(s_->object->Call(u"Fail", {}).ok);
  EXPECT_EQ(s_->object->Call(u"CallCount", {}).ret.Value.lVal, 1);
}

TEST_F(AddinTest, RefusedCallsDoNotRunTheMethod) {
  auto& ext = s_->object->Extender();
  const int32_t echo = Number(u"Echo");
  T1CVariant ret = addin_host::I4(9);
  T1CVariant param = addin_host::I4(1);

  // Without a memory manager nothing could be handed back.
  ASSERT_EQ(s_->object->InitDone().Init(&s_->connection), platform::kHostTrue);
  // Init alone is not enough: with no memory manager neither call runs Echo, and the result record
  // is still emptied.
  EXPECT_EQ(ext.CallAsFunc(echo, &ret, &param, 1), platform::kHostFalse);
  EXPECT_EQ(ret.vt, platform::VTYPE_EMPTY);
  EXPECT_EQ(ext.CallAsProc(echo, &param, 1), platform::kHostFalse);

  ASSERT_EQ(s_->object->InitDone().setMemManager(&s_->memory), platform::kHostTrue);
  ret = addin_host::I4(9);
  // A negative size, a null array with size 1, a null result record and method number 99 are each
  // refused before Echo runs.
  EXPECT_EQ(ext.CallAsFunc(echo, &ret, &param, -1), platform::kHostFalse);
  EXPECT_EQ(ret.vt, platform::VTYPE_EMPTY);
  EXPECT_EQ(ext.CallAsFunc(echo, &ret, nullptr, 1), platform::kHostFalse);
  EXPECT_EQ(ext.CallAsProc(echo, nullptr, 1), platform::kHostFalse);
  EXPECT_EQ(ext.CallAsProc(echo, &param, -3), platform::kHostFalse);
  EXPECT_EQ(ext.CallAsFunc(echo, nullptr, &param, 1), platform::kHostFalse);
  EXPECT_EQ(ext.CallAsFunc(99, &ret, &param, 1), platform::kHostFalse);

  // A parameter the framework does not carry stops the call before the method.
  CallResult r = s_->object->Call(u"AppendMark", {addin_host::I4(1), addin_host::OfType(platform::VTYPE_INTERFACE)});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.ret.vt, platform::VTYPE_EMPTY);
  // The host's record of the unconvertible parameter is left as it was.
  EXPECT_EQ(r.params[1].vt, platform::VTYPE_INTERFACE);

  // CallCount 0 shows no refused call reached a method, and refusals report no errors.
  EXPECT_EQ(s_->object->Call(u"CallCount", {}).ret.Value.lVal, 0);
  EXPECT_TRUE(s_->connection.errors().empty());
}

TEST_F(AddinTest, RefusedHostBlocksFailTheCall) {
  Attached();
  s_->memory.RefuseAllocation(1);
  // Wide's result needs a host block; with it refused the call fails and the result stays empty.
  CallResult r = s_->object->Call(u"Wide", {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.ret.vt, platform::VTYPE_EMPTY);

  // The method ran, but its first parameter cannot be written back.
  s_->memory.RefuseAllocation(1);
  r = s_->object->Call(u"AppendMark", {s_->strings.Wide(u"a"), s_->strings.Wide(u"b")});
  EXPECT_FALSE(r.ok);
  // Here the method has already run; the first parameter, whose block is refused, is left empty.
  EXPECT_EQ(r.params[0].vt, platform::VTYPE_EMPTY);

  // With a later block refused, the first parameter is already written back as "a" and the second
  // is left empty: write-back stops at the first failure.
  s_->memory.RefuseAllocation(2);
  r = s_->object->CallProc(u"AppendMark", {s_->strings.Wide(u"a"), s_->strings.Wide(u"b")});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(addin_host::TextOf(r.params[0]), "a");
  EXPECT_EQ(r.params[1].vt, platform::VTYPE_EMPTY);
  EXPECT_TRUE(s_->connection.errors().empty());
}

TEST_F(AddinTest, VersionTextsAreReadFromTheLibrary) {
  Attached();
  // Reads a string from the library's version information by key through the example method
  // VersionText.
  auto text = [&](const char16_t* key) {
    CallResult r = s_->object->Call(u"VersionText", {s_->strings.Wide(key)});
    EXPECT_TRUE(r.ok);
    return addin_host::TextOf(r.ret);
  };
  EXPECT_EQ(text(u"InternalName"), "ExampleOne");
  EXPECT_EQ(text(u"ProductName"), "ККТ");
  EXPECT_EQ(text(u"Comments"), "Пример: драйвер для проверки");
  EXPECT_EQ(text(u"Comments"), text(u"Comments"));
  EXPECT_EQ(text(u"FileDescription"), "Описание «1С» с A=B внутри");
  EXPECT_EQ(text(u"Name"), "Short");  // not the value of InternalName or ProductName
  EXPECT_EQ(text(u"ProductVersion"), "");
  EXPECT_EQ(text(u"DownloadURL"), "https://example.invalid/download");
  // An absent key and a key in the wrong letter case both give the empty text; keys match exactly.
  EXPECT_EQ(text(u"Missing"), "");
  EXPECT_EQ(text(u"internalname"), "");
}

}  // namespace
