#pragma once
// What a driver library uses of the add-in framework.
//
// A driver library:
//   1. derives its class from unt::TAddIn and gives it
//        static constexpr std::string_view kClassName = "TAddInNTolvena";
//      its methods take every parameter as unt::Variant& and return a unt::Variant;
//   2. defines unt::RegisterAddInClasses() (below) to register the class and bind its methods;
//   3. is built with verolin_addin() (cmake/VerolinAddin.cmake), which adds the four exports,
//      the version texts and the link rules.

#include "addins/unt/addin.h"
#include "addins/unt/date_time.h"
#include "addins/unt/factory.h"
#include "addins/unt/variant.h"
#include "addins/unt/version_texts.h"

namespace unt {

// Defined by each add-in library: registers its classes (RegisterAddInClass) and binds their
// methods (AddFunc) in the order that fixes the method numbers. The framework calls it once,
// before the first export answers; a failure it throws leaves the classes registered so far.
void RegisterAddInClasses();

}  // namespace unt
