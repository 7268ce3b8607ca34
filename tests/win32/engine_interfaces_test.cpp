// Compares the program's declarations of the engine's interfaces with the
// independent table of the engine's binary interface: every method's vtable
// slot and every interface's IID. Prints each difference and exits with 1.
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include "backends/win32/engine_interfaces.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine_slots.hpp"

namespace {

namespace declared = ondrava::win32::engine;

// Shared by check_iid and check_slot, which add one for each difference and then carry on, so a
// single run reports all the mismatches instead of stopping at the first. main() turns the total
// into the exit status at the end.
int failures = 0;

// g++ (also for Windows) represents a pointer to a virtual member function
// as 1 + the method's byte offset in the vtable, then a this-adjustment.
template <class Member>
long slot_of_member(Member member) {
  // Mirrors the two machine words of such a pointer, in their order in memory. Swapping the fields
  // would make the code below read the adjustment as the offset.
  struct Raw {
    // Odd for a virtual method, for example 1 + 5 * 8 = 41 for slot 5 in a 64-bit build. For a
    // method that is not virtual it holds the function's address, which is even.
    std::intptr_t pointer;
    // Not read here. It is part of the struct so that the sizes agree and the copy below fills
    // both words.
    std::intptr_t adjustment;
  };
  // Stops the build on a compiler whose member pointers have another size, where the decoding
  // below would yield meaningless numbers.
  static_assert(sizeof(Member) == sizeof(Raw));
  Raw raw;
  // Copies the bytes because the language offers no cast from a member pointer to integers, and
  // reading it through a pointer to Raw would break the aliasing rules.
  std::memcpy(&raw, &member, sizeof raw);
  // A clear low bit means the method was declared without virtual and has no slot. The table's
  // slots start at 3, so -1 shows up as a difference for every method the table lists.
  if ((raw.pointer & 1) == 0) return -1;
  // Undoes the encoding: 41 gives (41 - 1) / 8 = 5 in a 64-bit build, and the same slot is stored
  // as 21 in a 32-bit one, giving (21 - 1) / 4 = 5. The result therefore compares with the table
  // whatever the pointer size.
  return static_cast<long>((raw.pointer - 1) / static_cast<std::intptr_t>(sizeof(void*)));
}

// Writes an IID exactly as the table spells it, in braces and with upper-case hex digits.
// check_iid compares plain text, so a change of case or punctuation here would make every
// interface fail.
std::string guid_text(const GUID& id) {
  // The text takes 38 characters: 32 hex digits, 4 hyphens and 2 braces. With the terminator that
  // is 39, so 40 is enough.
  char text[40];
  // The zero-padded widths keep leading zeros, so a Data2 of 0x462 prints as 0462. The first two
  // bytes of Data4 form the fourth group and the other six the last one.
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

// An interface the table does not list yields an empty text there. That can never equal the 38
// characters of guid_text, so a missing row counts as a failure too.
void check_iid(const char* name, const GUID& id) {
  if (guid_text(id) != engine_abi::iid_of_runtime(name)) {
    // The table returns a string_view, which promises no terminator, so it is copied into a
    // std::string for %s. Both temporaries live until printf returns.
    std::printf("%s: IID %s, the table says %s\n", name, guid_text(id).c_str(),
                std::string(engine_abi::iid_of_runtime(name)).c_str());
    ++failures;
  }
}

// Takes the slot already decoded by slot_of_member and looks up the expected one by the two names.
// If the table has no such row the expected value is -1, and a virtual method is then reported
// with "the table says -1".
void check_slot(const char* owner, const char* method, long slot) {
  const int expected = engine_abi::slot_of_runtime(owner, method);
  if (slot != expected) {
    std::printf("%s::%s: declared in slot %ld, the table says %d\n", owner, method, slot, expected);
    ++failures;
  }
}

}  // namespace

// One token serves as both the C++ name and, through #, the key in the table, so the two cannot
// drift apart. Being function-like, the macro leaves the Windows type IID alone wherever no
// parenthesis follows it.
#define IID(Interface) check_iid(#Interface, declared::Interface::iid)
// Taking the method's address needs its declaration, so a method missing from the program's header
// stops the build rather than failing at run time. The name must not be overloaded, or the
// template could not deduce the member's type.
#define SLOT(Interface, Method) \
  check_slot(#Interface, #Method, slot_of_member(&declared::Interface::Method))

// No engine is loaded and no object is created: the checks only read constants and member
// pointers, so their order does not matter. Nothing enumerates the declarations. A newly declared
// interface or method is compared only once it has a line here and a row in the table.
int main() {
  // Each of these lines needs a static member iid in the declared interface. A wrong IID would
  // make QueryInterface refuse the interface or hand out a different one.
  IID(ICoreWebView2EnvironmentOptions);
  IID(ICoreWebView2EnvironmentOptions6);
  IID(ICoreWebView2EnvironmentOptions8);
  IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
  IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
  IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler);
  IID(ICoreWebView2ExecuteScriptCompletedHandler);
  IID(ICoreWebView2ContentLoadingEventArgs);
  IID(ICoreWebView2WebMessageReceivedEventArgs);
  IID(ICoreWebView2ProcessFailedEventArgs);
  IID(ICoreWebView2ProcessFailedEventArgs2);
  IID(ICoreWebView2ProcessFailedEventHandler);
  IID(ICoreWebView2NewWindowRequestedEventArgs);
  IID(ICoreWebView2WebResourceRequest);
  IID(ICoreWebView2WebResourceRequestedEventArgs);
  IID(ICoreWebView2WebResourceResponse);
  IID(ICoreWebView2ContentLoadingEventHandler);
  IID(ICoreWebView2WebMessageReceivedEventHandler);
  IID(ICoreWebView2NewWindowRequestedEventHandler);
  IID(ICoreWebView2WebResourceRequestedEventHandler);
  IID(ICoreWebView2WindowCloseRequestedEventHandler);
  IID(ICoreWebView2Settings);
  IID(ICoreWebView2Settings2);
  IID(ICoreWebView2Settings3);
  IID(ICoreWebView2Settings4);
  IID(ICoreWebView2Settings5);
  IID(ICoreWebView2Settings6);
  IID(ICoreWebView2Settings7);
  IID(ICoreWebView2Settings8);
  IID(ICoreWebView2Settings9);
  IID(ICoreWebView2);
  IID(ICoreWebView2_11);
  IID(ICoreWebView2_14);
  IID(ICoreWebView2_22);
  IID(ICoreWebView2NavigationStartingEventArgs);
  IID(ICoreWebView2NavigationCompletedEventArgs);
  IID(ICoreWebView2NavigationStartingEventHandler);
  IID(ICoreWebView2NavigationCompletedEventHandler);
  IID(ICoreWebView2ServerCertificateErrorDetectedEventArgs);
  IID(ICoreWebView2ServerCertificateErrorDetectedEventHandler);
  IID(ICoreWebView2ContextMenuRequestedEventHandler);
  IID(ICoreWebView2ContextMenuRequestedEventArgs);
  IID(ICoreWebView2ContextMenuItemCollection);
  IID(ICoreWebView2ContextMenuItem);
  IID(ICoreWebView2Controller);
  IID(ICoreWebView2MoveFocusRequestedEventArgs);
  IID(ICoreWebView2MoveFocusRequestedEventHandler);
  IID(ICoreWebView2ControllerOptions);
  IID(ICoreWebView2Environment);
  IID(ICoreWebView2Environment2);
  IID(ICoreWebView2Environment3);
  IID(ICoreWebView2Environment4);
  IID(ICoreWebView2Environment5);
  IID(ICoreWebView2Environment6);
  IID(ICoreWebView2Environment7);
  IID(ICoreWebView2Environment8);
  IID(ICoreWebView2Environment9);
  IID(ICoreWebView2Environment10);

  // Worked example: the table says 3, the first slot after IUnknown. In a 64-bit build the member
  // pointer holds 1 + 3 * 8 = 25, which decodes to (25 - 1) / 8 = 3.
  SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments);
  SLOT(ICoreWebView2EnvironmentOptions, get_Language);
  SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion);
  SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount);
  SLOT(ICoreWebView2EnvironmentOptions6, get_AreBrowserExtensionsEnabled);
  SLOT(ICoreWebView2EnvironmentOptions8, get_ScrollBarStyle);
  // A handler has Invoke as its only method of its own, so the expected slot is 3 in each of them.
  // A different result means that the handler does not derive directly from IUnknown or declares
  // something before Invoke.
  SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke);
  SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke);
  SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke);
  SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke);
  SLOT(ICoreWebView2ContentLoadingEventHandler, Invoke);
  SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke);
  SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke);
  SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke);
  SLOT(ICoreWebView2WindowCloseRequestedEventHandler, Invoke);
  SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke);
  SLOT(ICoreWebView2ContextMenuRequestedEventHandler, Invoke);
  SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke);
  SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke);
  SLOT(ICoreWebView2ServerCertificateErrorDetectedEventHandler, Invoke);
  SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri);
  SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess);
  SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus);
  SLOT(ICoreWebView2ServerCertificateErrorDetectedEventArgs, get_ErrorStatus);
  SLOT(ICoreWebView2ServerCertificateErrorDetectedEventArgs, get_RequestUri);
  SLOT(ICoreWebView2ServerCertificateErrorDetectedEventArgs, get_ServerCertificate);
  SLOT(ICoreWebView2ServerCertificateErrorDetectedEventArgs, get_Action);
  SLOT(ICoreWebView2ServerCertificateErrorDetectedEventArgs, put_Action);
  SLOT(ICoreWebView2ContextMenuRequestedEventArgs, get_MenuItems);
  SLOT(ICoreWebView2ContextMenuItemCollection, get_Count);
  SLOT(ICoreWebView2ContextMenuItemCollection, GetValueAtIndex);
  SLOT(ICoreWebView2ContextMenuItemCollection, RemoveValueAtIndex);
  SLOT(ICoreWebView2ContextMenuItem, get_Name);
  SLOT(ICoreWebView2ContextMenuItem, get_Children);
  // This slot counts through the whole chain of base interfaces, 100 in the table. One method left
  // out or added in any earlier version moves it, so these late slots also check the length of
  // everything declared before them.
  SLOT(ICoreWebView2_11, add_ContextMenuRequested);
  SLOT(ICoreWebView2_11, remove_ContextMenuRequested);
  SLOT(ICoreWebView2_14, add_ServerCertificateErrorDetected);
  SLOT(ICoreWebView2_14, remove_ServerCertificateErrorDetected);
  SLOT(ICoreWebView2_14, ClearServerCertificateErrorActions);
  SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind);
  // Expected in slot 4, because the base interface's get_ProcessFailedKind takes slot 3. If the
  // declaration derived from IUnknown instead, this would decode to 3.
  SLOT(ICoreWebView2ProcessFailedEventArgs2, get_Reason);
  SLOT(ICoreWebView2ContentLoadingEventArgs, get_IsErrorPage);
  SLOT(ICoreWebView2ContentLoadingEventArgs, get_NavigationId);
  SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source);
  SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson);
  SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString);
  SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri);
  SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow);
  SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow);
  SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled);
  SLOT(ICoreWebView2WebResourceRequest, get_Uri);
  SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request);
  SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Response);
  SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response);
  // The setters have even slots, 4, 6 and so on up to 38 for the newest version, since a getter
  // sits before each. Leaving out an unused getter in the declaration would shift every setter
  // after it by one.
  SLOT(ICoreWebView2Settings, put_IsScriptEnabled);
  SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled);
  SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled);
  SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled);
  SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled);
  SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled);
  SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled);
  SLOT(ICoreWebView2Settings2, put_UserAgent);
  SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled);
  SLOT(ICoreWebView2Settings4, put_IsPasswordAutosaveEnabled);
  SLOT(ICoreWebView2Settings4, put_IsGeneralAutofillEnabled);
  SLOT(ICoreWebView2Settings5, put_IsPinchZoomEnabled);
  SLOT(ICoreWebView2Settings6, put_IsSwipeNavigationEnabled);
  SLOT(ICoreWebView2Settings7, put_HiddenPdfToolbarItems);
  SLOT(ICoreWebView2Settings8, put_IsReputationCheckingRequired);
  SLOT(ICoreWebView2Settings9, put_IsNonClientRegionSupportEnabled);
  SLOT(ICoreWebView2, get_Settings);
  SLOT(ICoreWebView2, get_Source);
  SLOT(ICoreWebView2, Navigate);
  SLOT(ICoreWebView2, NavigateToString);
  // The lines need not follow the vtable. This method is in slot 7, the next two in 9 and 10, and
  // add_NavigationCompleted in 15. Each line is looked up on its own.
  SLOT(ICoreWebView2, add_NavigationStarting);
  SLOT(ICoreWebView2, add_ContentLoading);
  SLOT(ICoreWebView2, remove_ContentLoading);
  SLOT(ICoreWebView2, add_NavigationCompleted);
  SLOT(ICoreWebView2, remove_NavigationStarting);
  SLOT(ICoreWebView2, remove_NavigationCompleted);
  SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated);
  SLOT(ICoreWebView2, ExecuteScript);
  SLOT(ICoreWebView2, PostWebMessageAsString);
  SLOT(ICoreWebView2, add_WebMessageReceived);
  SLOT(ICoreWebView2, remove_WebMessageReceived);
  SLOT(ICoreWebView2, add_ProcessFailed);
  SLOT(ICoreWebView2, remove_ProcessFailed);
  SLOT(ICoreWebView2, add_NewWindowRequested);
  SLOT(ICoreWebView2, remove_NewWindowRequested);
  SLOT(ICoreWebView2, add_DocumentTitleChanged);
  SLOT(ICoreWebView2, add_WebResourceRequested);
  SLOT(ICoreWebView2, remove_WebResourceRequested);
  SLOT(ICoreWebView2, AddWebResourceRequestedFilter);
  SLOT(ICoreWebView2, add_WindowCloseRequested);
  SLOT(ICoreWebView2, remove_WindowCloseRequested);
  // Near the far end of the longest chain, in slot 123. It passes only if all the versions between
  // ICoreWebView2 and this one are declared with their full number of methods.
  SLOT(ICoreWebView2_22, AddWebResourceRequestedFilterWithRequestSourceKinds);
  SLOT(ICoreWebView2_22, RemoveWebResourceRequestedFilterWithRequestSourceKinds);
  SLOT(ICoreWebView2Controller, put_IsVisible);
  SLOT(ICoreWebView2Controller, put_Bounds);
  SLOT(ICoreWebView2Controller, MoveFocus);
  SLOT(ICoreWebView2Controller, add_MoveFocusRequested);
  SLOT(ICoreWebView2Controller, remove_MoveFocusRequested);
  SLOT(ICoreWebView2MoveFocusRequestedEventHandler, Invoke);
  SLOT(ICoreWebView2MoveFocusRequestedEventArgs, get_Reason);
  SLOT(ICoreWebView2MoveFocusRequestedEventArgs, get_Handled);
  SLOT(ICoreWebView2MoveFocusRequestedEventArgs, put_Handled);
  SLOT(ICoreWebView2Controller, put_ParentWindow);
  SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged);
  SLOT(ICoreWebView2Controller, Close);
  SLOT(ICoreWebView2Controller, get_CoreWebView2);
  SLOT(ICoreWebView2ControllerOptions, put_ProfileName);
  SLOT(ICoreWebView2ControllerOptions, put_IsInPrivateModeEnabled);
  // The first of the environment's own methods, in slot 3. The later versions continue the same
  // vtable, up to CreateCoreWebView2ControllerWithOptions in slot 21.
  SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller);
  SLOT(ICoreWebView2Environment, CreateWebResourceResponse);
  SLOT(ICoreWebView2Environment2, CreateWebResourceRequest);
  SLOT(ICoreWebView2Environment9, CreateContextMenuItem);
  SLOT(ICoreWebView2Environment10, CreateCoreWebView2ControllerOptions);
  SLOT(ICoreWebView2Environment10, CreateCoreWebView2ControllerWithOptions);
  IID(ICoreWebView2NewBrowserVersionAvailableEventHandler);
  IID(ICoreWebView2BrowserProcessExitedEventHandler);
  SLOT(ICoreWebView2Environment, add_NewBrowserVersionAvailable);
  SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable);
  SLOT(ICoreWebView2Environment5, add_BrowserProcessExited);
  SLOT(ICoreWebView2Environment5, remove_BrowserProcessExited);
  SLOT(ICoreWebView2NewBrowserVersionAvailableEventHandler, Invoke);
  SLOT(ICoreWebView2BrowserProcessExitedEventHandler, Invoke);
  // The getter comes directly before its setter, 9 and 10 in the table. Checking both catches a
  // pair declared in the wrong order.
  SLOT(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount);
  // Printed only when no check has reported anything, so the output is either this line or the
  // list of differences.
  if (failures == 0) std::printf("all slots and IIDs match\n");
  return failures == 0 ? 0 : 1;
}
