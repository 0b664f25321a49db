// Library one: the example driver with its whole method list.

#include "addins/unt/example/example_driver.h"

void unt::RegisterAddInClasses() {
  using unt_example::TExampleDriver;
  unt::RegisterAddInClass<TExampleDriver>(unt::SResourceName());
  unt::AddFunc("Echo", "Эхо", &TExampleDriver::MEcho);
  unt::AddFunc("KindOf", "ВидЗначения", &TExampleDriver::MKindOf);
  unt::AddFunc("AppendMark", "ДобавитьЗнак", &TExampleDriver::MAppendMark);
  unt::AddFunc("Fail", "Сбой", &TExampleDriver::MFail);
  unt::AddFunc("CallCount", "ЧислоВызовов", &TExampleDriver::MCallCount);
  unt::AddFunc("VersionText", "ТекстВерсии", &TExampleDriver::MVersionText);
  unt::AddFunc("Join", "Соединить", &TExampleDriver::MJoin);
  unt::AddFunc("Money", "Деньги", &TExampleDriver::MMoney);
  unt::AddFunc("Wide", "Широкий", &TExampleDriver::MWide);
  unt::AddFunc("Stamp", "Отметка", &TExampleDriver::MStamp);
  unt::AddFunc("Bytes", "Байты", &TExampleDriver::MBytes);
  unt::AddFunc("CheckDevice", "ТексеруҚұрылғы", &TExampleDriver::MCheck);
  // An English name wins over an equal Russian alias of an earlier method, and the first of
  // two equal English names wins.
  unt::AddFunc("Ping", "Pong", &TExampleDriver::MCheck);
  unt::AddFunc("Pong", "Понг", &TExampleDriver::MKindOf);
  unt::AddFunc("Echo", "ЭхоВторое", &TExampleDriver::MKindOf);
}
