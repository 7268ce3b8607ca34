/*
 * Holds two constant tables, interface names with their IIDs and methods with their vtable
 * positions, and the lookups over them. Each table can be searched in two ways: slot_of and iid_of
 * run in the compiler and turn a wrong name into a build error, while the _runtime versions accept
 * names known only at run time and return a marker for a missing row. The slot totals near the end
 * size the vtables and must stay above the highest slot placed in them. Nothing here changes at
 * run time, so the lookups can be called in any order.
 */
#pragma once

// The web engine's binary interface as a table, written from its public
// interface definitions independently of src/backends/win32/engine_interfaces.hpp:
// each interface's IID, and the vtable slot of each method the program and the
// engine call on each other (IUnknown's three methods are slots 0-2).
// The test double builds its objects' vtables from this table, and
// engine_interfaces_test.cpp compares the program's declarations with it, so a
// method declared in the wrong place fails a test instead of calling the
// wrong method of a real engine.

#include <string_view>

namespace engine_abi {

// One row of the IID table. Both members view string literals, which last for the whole program,
// so rows and lookup results can be copied freely and used in constant expressions.
struct Interface {
  // The key, compared exactly and with regard to case. The test's macros produce it from the C++
  // name of the declared interface, so the spelling here has to be that name.
  std::string_view name;
  std::string_view iid;
};

// Searched from the top, and the first match wins, so a second row with the same name would never
// be seen. The order of the rows has no other meaning. A row may exist without being compared by
// the interface test: ICoreWebView2Deferral is listed, but main() there does not check it. For a
// new interface, add its row here from the public definition and not from the program's header,
// otherwise the comparison would only check a copy against itself.
inline constexpr Interface interfaces[] = {
    {"ICoreWebView2EnvironmentOptions", "{2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}"},
    {"ICoreWebView2EnvironmentOptions6", "{57D29CC3-C84F-42A0-B0E2-EFFBD5E179DE}"},
    {"ICoreWebView2EnvironmentOptions8", "{7C7ECF51-E918-5CAF-853C-E9A2BCC27775}"},
    {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler",
     "{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}"},
    {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler",
     "{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}"},
    {"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler",
     "{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}"},
    {"ICoreWebView2ExecuteScriptCompletedHandler", "{49511172-CC67-4BCA-9923-137112F4C4CC}"},
    {"ICoreWebView2ContentLoadingEventArgs", "{0C8A1275-9B6B-4901-87AD-70DF25BAFA6E}"},
    {"ICoreWebView2NavigationStartingEventArgs", "{5B495469-E119-438A-9B18-7604F25F2E49}"},
    {"ICoreWebView2NavigationCompletedEventArgs", "{30D68B7D-20D9-4752-A9CA-EC8448FBB5C1}"},
    {"ICoreWebView2ProcessFailedEventArgs", "{8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}"},
    {"ICoreWebView2ProcessFailedEventArgs2", "{4DAB9422-46FA-4C3E-A5D2-41D2071D3680}"},
    {"ICoreWebView2ProcessFailedEventHandler", "{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}"},
    {"ICoreWebView2Deferral", "{C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0}"},
    {"ICoreWebView2WebMessageReceivedEventArgs", "{0F99A40C-E962-4207-9E92-E3D542EFF849}"},
    {"ICoreWebView2NewWindowRequestedEventArgs", "{34ACB11C-FC37-4418-9132-F9C21D1EAFB9}"},
    {"ICoreWebView2WebResourceRequest", "{97055CD4-512C-4264-8B5F-E3F446CEA6A5}"},
    {"ICoreWebView2WebResourceRequestedEventArgs", "{453E667F-12C7-49D4-BE6D-DDBE7956F57A}"},
    {"ICoreWebView2WebResourceResponse", "{AAFCC94F-FA27-48FD-97DF-830EF75AAEC9}"},
    {"ICoreWebView2ContentLoadingEventHandler", "{364471E7-F2BE-4910-BDBA-D72077D51C4B}"},
    {"ICoreWebView2WebMessageReceivedEventHandler", "{57213F19-00E6-49FA-8E07-898EA01ECBD2}"},
    {"ICoreWebView2NewWindowRequestedEventHandler", "{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}"},
    {"ICoreWebView2WebResourceRequestedEventHandler", "{AB00B74C-15F1-4646-80E8-E76341D25D71}"},
    {"ICoreWebView2WindowCloseRequestedEventHandler", "{5C19E9E0-092F-486B-AFFA-CA8231913039}"},
    {"ICoreWebView2Settings", "{E562E4F0-D7FA-43AC-8D71-C05150499F00}"},
    {"ICoreWebView2Settings2", "{EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A}"},
    {"ICoreWebView2Settings3", "{FDB5AB74-AF33-4854-84F0-0A631DEB5EBA}"},
    {"ICoreWebView2Settings4", "{CB56846C-4168-4D53-B04F-03B6D6796FF2}"},
    {"ICoreWebView2Settings5", "{183E7052-1D03-43A0-AB99-98E043B66B39}"},
    {"ICoreWebView2Settings6", "{11CB3ACD-9BC8-43B8-83BF-F40753714F87}"},
    {"ICoreWebView2Settings7", "{488DC902-35EF-42D2-BC7D-94B65C4BC49C}"},
    {"ICoreWebView2Settings8", "{9E6B0E8F-86AD-4E81-8147-A9B5EDB68650}"},
    {"ICoreWebView2Settings9", "{0528A73B-E92D-49F4-927A-E547DDDAA37D}"},
    {"ICoreWebView2", "{76ECEACB-0462-4D94-AC83-423A6793775E}"},
    {"ICoreWebView2_11", "{0BE78E56-C193-4051-B943-23B460C08BDB}"},
    {"ICoreWebView2_14", "{6DAA4F10-4A90-4753-8898-77C5DF534165}"},
    {"ICoreWebView2_22", "{DB75DFC7-A857-4632-A398-6969DDE26C0A}"},
    {"ICoreWebView2ServerCertificateErrorDetectedEventArgs",
     "{012193ED-7C13-48FF-969D-A84C1F432A14}"},
    {"ICoreWebView2ServerCertificateErrorDetectedEventHandler",
     "{969B3A26-D85E-4795-8199-FEF57344DA22}"},
    {"ICoreWebView2NavigationStartingEventHandler", "{CD2F4CAE-BA09-47F3-94EE-A785CEC7C907}"},
    {"ICoreWebView2NavigationCompletedEventHandler", "{D33A35BF-1C49-4F98-93AB-006E0533FE1C}"},
    {"ICoreWebView2ContextMenuRequestedEventHandler", "{04D3FE1D-AB87-42FB-A898-DA241D35B63C}"},
    {"ICoreWebView2ContextMenuRequestedEventArgs", "{A1D309EE-C03F-11EB-8529-0242AC130003}"},
    {"ICoreWebView2ContextMenuItemCollection", "{F562A2F5-C415-45CF-B909-D4B7C1E276D3}"},
    {"ICoreWebView2ContextMenuItem", "{7AED49E3-A93F-497A-811C-749C6B6B6C65}"},
    {"ICoreWebView2MoveFocusRequestedEventArgs", "{2D6AA13B-3839-4A15-92FC-D88B3C0D9C9D}"},
    {"ICoreWebView2MoveFocusRequestedEventHandler", "{69035451-6DC7-4CB8-9BCE-B2BD70AD289F}"},
    {"ICoreWebView2Controller", "{4D00C0D1-9434-4EB6-8078-8697A560334F}"},
    {"ICoreWebView2ControllerOptions", "{12AAE616-8CCB-44EC-BCB3-EB1831881635}"},
    {"ICoreWebView2Environment", "{B96D755E-0319-4E92-A296-23436F46A1FC}"},
    {"ICoreWebView2Environment2", "{41F3632B-5EF4-404F-AD82-2D606C5A9A21}"},
    {"ICoreWebView2Environment3", "{80A22AE3-BE7C-4CE2-AFE1-5A50056CDEEB}"},
    {"ICoreWebView2Environment4", "{20944379-6DCF-41D6-A0A0-ABC0FC50DE0D}"},
    {"ICoreWebView2Environment5", "{319E423D-E0D7-4B8D-9254-AE9475DE9B17}"},
    {"ICoreWebView2Environment6", "{E59EE362-ACBD-4857-9A8E-D3644D9459A9}"},
    {"ICoreWebView2Environment7", "{43C22296-3BBD-43A4-9C00-5C0DF6DD29A2}"},
    {"ICoreWebView2Environment8", "{D6EB91DD-C3D2-45E5-BD29-6DC2BC4DE9CF}"},
    {"ICoreWebView2Environment9", "{F06F41BF-4B5A-49D8-B9F6-FA16CD29F274}"},
    {"ICoreWebView2Environment10", "{EE0EB9DF-6F12-46CE-B53F-3F47B9C928E0}"},
    {"ICoreWebView2NewBrowserVersionAvailableEventHandler",
     "{F9A2976E-D34E-44FC-ADEE-81B6B57CA914}"},
    {"ICoreWebView2BrowserProcessExitedEventHandler", "{FA504257-A216-4911-A860-FE8825712861}"},
};

// One row of the method table. Only methods that somebody looks up need a row, so gaps in the
// numbers are normal: ICoreWebView2 goes from 12 to 15 and from 16 to 25. The slots in between
// still exist in the real vtable, and objects built with make_vtable keep their recording stubs
// there.
struct Slot {
  // The interface that introduces the method, not one that inherits it. The table knows nothing of
  // inheritance: get_ProcessFailedKind is found under ICoreWebView2ProcessFailedEventArgs and not
  // under ICoreWebView2ProcessFailedEventArgs2, although the latter has it in the same slot.
  std::string_view interface_name;
  // The method's exact name. It is unique only together with the interface, as Invoke and get_Uri
  // occur in several.
  std::string_view method;
  // Counted from 0, and at least 3 in this table because IUnknown comes first. In memory, slot 5
  // lies 5 * 8 = 40 bytes into the vtable in a 64-bit build and 5 * 4 = 20 bytes in a 32-bit one.
  // For a later version the count goes on from its base: ICoreWebView2Settings ends at 20, and
  // put_UserAgent of the next version is 22, with its getter at 21.
  int slot;
};

// Slots count from the start of the whole vtable, the bases' methods first.
inline constexpr Slot slots[] = {
    // Options the program implements and the engine reads.
    {"ICoreWebView2EnvironmentOptions", "get_AdditionalBrowserArguments", 3},
    {"ICoreWebView2EnvironmentOptions", "get_Language", 5},
    {"ICoreWebView2EnvironmentOptions", "get_TargetCompatibleBrowserVersion", 7},
    {"ICoreWebView2EnvironmentOptions", "put_AllowSingleSignOnUsingOSPrimaryAccount", 10},
    {"ICoreWebView2EnvironmentOptions6", "get_AreBrowserExtensionsEnabled", 3},
    {"ICoreWebView2EnvironmentOptions8", "get_ScrollBarStyle", 3},
    // Callbacks: a single Invoke after IUnknown.
    {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", "Invoke", 3},
    {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", "Invoke", 3},
    {"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler", "Invoke", 3},
    {"ICoreWebView2ExecuteScriptCompletedHandler", "Invoke", 3},
    {"ICoreWebView2ProcessFailedEventHandler", "Invoke", 3},
    {"ICoreWebView2MoveFocusRequestedEventHandler", "Invoke", 3},
    {"ICoreWebView2ContentLoadingEventHandler", "Invoke", 3},
    {"ICoreWebView2WebMessageReceivedEventHandler", "Invoke", 3},
    {"ICoreWebView2NewWindowRequestedEventHandler", "Invoke", 3},
    {"ICoreWebView2WebResourceRequestedEventHandler", "Invoke", 3},
    {"ICoreWebView2WindowCloseRequestedEventHandler", "Invoke", 3},
    {"ICoreWebView2ContextMenuRequestedEventHandler", "Invoke", 3},
    {"ICoreWebView2NavigationStartingEventHandler", "Invoke", 3},
    {"ICoreWebView2NavigationCompletedEventHandler", "Invoke", 3},
    {"ICoreWebView2ServerCertificateErrorDetectedEventHandler", "Invoke", 3},
    // Event arguments.
    {"ICoreWebView2ContentLoadingEventArgs", "get_IsErrorPage", 3},
    {"ICoreWebView2ContentLoadingEventArgs", "get_NavigationId", 4},
    {"ICoreWebView2NavigationStartingEventArgs", "get_Uri", 3},
    {"ICoreWebView2NavigationStartingEventArgs", "get_IsUserInitiated", 4},
    {"ICoreWebView2NavigationStartingEventArgs", "get_IsRedirected", 5},
    {"ICoreWebView2NavigationStartingEventArgs", "get_Cancel", 7},
    {"ICoreWebView2NavigationStartingEventArgs", "put_Cancel", 8},
    {"ICoreWebView2NavigationStartingEventArgs", "get_NavigationId", 9},
    {"ICoreWebView2NavigationCompletedEventArgs", "get_IsSuccess", 3},
    {"ICoreWebView2NavigationCompletedEventArgs", "get_WebErrorStatus", 4},
    {"ICoreWebView2NavigationCompletedEventArgs", "get_NavigationId", 5},
    {"ICoreWebView2SourceChangedEventArgs", "get_IsNewDocument", 3},
    {"ICoreWebView2ServerCertificateErrorDetectedEventArgs", "get_ErrorStatus", 3},
    {"ICoreWebView2ServerCertificateErrorDetectedEventArgs", "get_RequestUri", 4},
    {"ICoreWebView2ServerCertificateErrorDetectedEventArgs", "get_ServerCertificate", 5},
    {"ICoreWebView2ServerCertificateErrorDetectedEventArgs", "get_Action", 6},
    {"ICoreWebView2ServerCertificateErrorDetectedEventArgs", "put_Action", 7},
    {"ICoreWebView2ServerCertificateErrorDetectedEventArgs", "GetDeferral", 8},
    {"ICoreWebView2ProcessFailedEventArgs", "get_ProcessFailedKind", 3},
    {"ICoreWebView2ProcessFailedEventArgs2", "get_Reason", 4},
    {"ICoreWebView2MoveFocusRequestedEventArgs", "get_Reason", 3},
    {"ICoreWebView2MoveFocusRequestedEventArgs", "get_Handled", 4},
    {"ICoreWebView2MoveFocusRequestedEventArgs", "put_Handled", 5},
    {"ICoreWebView2ProcessFailedEventArgs2", "get_ExitCode", 5},
    {"ICoreWebView2ProcessFailedEventArgs2", "get_ProcessDescription", 6},
    {"ICoreWebView2ProcessFailedEventArgs2", "get_FrameInfosForFailedProcess", 7},
    {"ICoreWebView2Deferral", "Complete", 3},
    {"ICoreWebView2WebMessageReceivedEventArgs", "get_Source", 3},
    {"ICoreWebView2WebMessageReceivedEventArgs", "get_WebMessageAsJson", 4},
    {"ICoreWebView2WebMessageReceivedEventArgs", "TryGetWebMessageAsString", 5},
    {"ICoreWebView2NewWindowRequestedEventArgs", "get_Uri", 3},
    {"ICoreWebView2NewWindowRequestedEventArgs", "put_NewWindow", 4},
    {"ICoreWebView2NewWindowRequestedEventArgs", "get_NewWindow", 5},
    {"ICoreWebView2NewWindowRequestedEventArgs", "put_Handled", 6},
    {"ICoreWebView2NewWindowRequestedEventArgs", "get_Handled", 7},
    {"ICoreWebView2NewWindowRequestedEventArgs", "get_IsUserInitiated", 8},
    {"ICoreWebView2NewWindowRequestedEventArgs", "GetDeferral", 9},
    {"ICoreWebView2WebResourceRequest", "get_Uri", 3},
    {"ICoreWebView2WebResourceRequest", "get_Method", 5},
    {"ICoreWebView2WebResourceRequestedEventArgs", "get_Request", 3},
    {"ICoreWebView2WebResourceRequestedEventArgs", "get_Response", 4},
    {"ICoreWebView2WebResourceRequestedEventArgs", "put_Response", 5},
    {"ICoreWebView2WebResourceRequestedEventArgs", "GetDeferral", 6},
    {"ICoreWebView2WebResourceRequestedEventArgs", "get_ResourceContext", 7},
    {"ICoreWebView2WebResourceResponse", "get_Content", 3},
    {"ICoreWebView2WebResourceResponse", "get_StatusCode", 6},
    {"ICoreWebView2WebResourceResponse", "get_ReasonPhrase", 8},
    // The context menu: the event's eight methods, a collection's four, an
    // entry's thirteen (Name, Label, CommandId, ShortcutKeyDescription, Icon,
    // Kind, IsEnabled twice, IsChecked twice, Children, then CustomItemSelected).
    {"ICoreWebView2ContextMenuRequestedEventArgs", "get_MenuItems", 3},
    {"ICoreWebView2ContextMenuItemCollection", "get_Count", 3},
    {"ICoreWebView2ContextMenuItemCollection", "GetValueAtIndex", 4},
    {"ICoreWebView2ContextMenuItemCollection", "RemoveValueAtIndex", 5},
    {"ICoreWebView2ContextMenuItem", "get_Name", 3},
    {"ICoreWebView2ContextMenuItem", "get_Children", 13},
    // Settings: 3-20 the first version, then two or four per later one.
    {"ICoreWebView2Settings", "put_IsScriptEnabled", 4},
    {"ICoreWebView2Settings", "put_IsWebMessageEnabled", 6},
    {"ICoreWebView2Settings", "put_AreDefaultScriptDialogsEnabled", 8},
    {"ICoreWebView2Settings", "put_IsStatusBarEnabled", 10},
    {"ICoreWebView2Settings", "put_AreDevToolsEnabled", 12},
    {"ICoreWebView2Settings", "put_AreDefaultContextMenusEnabled", 14},
    {"ICoreWebView2Settings", "put_AreHostObjectsAllowed", 16},
    {"ICoreWebView2Settings", "put_IsZoomControlEnabled", 18},
    {"ICoreWebView2Settings", "put_IsBuiltInErrorPageEnabled", 20},
    {"ICoreWebView2Settings2", "put_UserAgent", 22},
    {"ICoreWebView2Settings3", "put_AreBrowserAcceleratorKeysEnabled", 24},
    {"ICoreWebView2Settings4", "put_IsPasswordAutosaveEnabled", 26},
    {"ICoreWebView2Settings4", "put_IsGeneralAutofillEnabled", 28},
    {"ICoreWebView2Settings5", "put_IsPinchZoomEnabled", 30},
    {"ICoreWebView2Settings6", "put_IsSwipeNavigationEnabled", 32},
    {"ICoreWebView2Settings7", "put_HiddenPdfToolbarItems", 34},
    {"ICoreWebView2Settings8", "put_IsReputationCheckingRequired", 36},
    {"ICoreWebView2Settings9", "put_IsNonClientRegionSupportEnabled", 38},
    // The web view.
    {"ICoreWebView2", "get_Settings", 3},
    {"ICoreWebView2", "get_Source", 4},
    {"ICoreWebView2", "Navigate", 5},
    {"ICoreWebView2", "NavigateToString", 6},
    {"ICoreWebView2", "add_NavigationStarting", 7},
    {"ICoreWebView2", "remove_NavigationStarting", 8},
    {"ICoreWebView2", "add_ContentLoading", 9},
    {"ICoreWebView2", "remove_ContentLoading", 10},
    {"ICoreWebView2", "add_SourceChanged", 11},
    {"ICoreWebView2", "remove_SourceChanged", 12},
    {"ICoreWebView2", "add_NavigationCompleted", 15},
    {"ICoreWebView2", "remove_NavigationCompleted", 16},
    {"ICoreWebView2", "add_ProcessFailed", 25},
    {"ICoreWebView2", "remove_ProcessFailed", 26},
    {"ICoreWebView2", "AddScriptToExecuteOnDocumentCreated", 27},
    {"ICoreWebView2", "RemoveScriptToExecuteOnDocumentCreated", 28},
    {"ICoreWebView2", "ExecuteScript", 29},
    {"ICoreWebView2", "PostWebMessageAsJson", 32},
    {"ICoreWebView2", "PostWebMessageAsString", 33},
    {"ICoreWebView2", "add_WebMessageReceived", 34},
    {"ICoreWebView2", "remove_WebMessageReceived", 35},
    {"ICoreWebView2", "add_NewWindowRequested", 44},
    {"ICoreWebView2", "remove_NewWindowRequested", 45},
    {"ICoreWebView2", "add_DocumentTitleChanged", 46},
    {"ICoreWebView2", "remove_DocumentTitleChanged", 47},
    {"ICoreWebView2", "get_DocumentTitle", 48},
    {"ICoreWebView2", "add_WebResourceRequested", 55},
    {"ICoreWebView2", "remove_WebResourceRequested", 56},
    {"ICoreWebView2", "AddWebResourceRequestedFilter", 57},
    {"ICoreWebView2", "RemoveWebResourceRequestedFilter", 58},
    {"ICoreWebView2", "add_WindowCloseRequested", 59},
    {"ICoreWebView2", "remove_WindowCloseRequested", 60},
    // Versions 2 to 10 add 38 methods (61-98); version 11 starts with
    // CallDevToolsProtocolMethodForSession (99). Versions 12 and 13 add four
    // (102-105: the status bar's event and text, the profile), version 14 three,
    // versions 15 to 21 fourteen more (109-122).
    {"ICoreWebView2_11", "add_ContextMenuRequested", 100},
    {"ICoreWebView2_11", "remove_ContextMenuRequested", 101},
    {"ICoreWebView2_14", "add_ServerCertificateErrorDetected", 106},
    {"ICoreWebView2_14", "remove_ServerCertificateErrorDetected", 107},
    {"ICoreWebView2_14", "ClearServerCertificateErrorActions", 108},
    {"ICoreWebView2_22", "AddWebResourceRequestedFilterWithRequestSourceKinds", 123},
    {"ICoreWebView2_22", "RemoveWebResourceRequestedFilterWithRequestSourceKinds", 124},
    // The controller.
    {"ICoreWebView2Controller", "get_IsVisible", 3},
    {"ICoreWebView2Controller", "put_IsVisible", 4},
    {"ICoreWebView2Controller", "get_Bounds", 5},
    {"ICoreWebView2Controller", "put_Bounds", 6},
    {"ICoreWebView2Controller", "MoveFocus", 12},
    {"ICoreWebView2Controller", "add_MoveFocusRequested", 13},
    {"ICoreWebView2Controller", "remove_MoveFocusRequested", 14},
    {"ICoreWebView2Controller", "get_ParentWindow", 21},
    {"ICoreWebView2Controller", "put_ParentWindow", 22},
    {"ICoreWebView2Controller", "NotifyParentWindowPositionChanged", 23},
    {"ICoreWebView2Controller", "Close", 24},
    {"ICoreWebView2Controller", "get_CoreWebView2", 25},
    {"ICoreWebView2ControllerOptions", "get_ProfileName", 3},
    {"ICoreWebView2ControllerOptions", "put_ProfileName", 4},
    {"ICoreWebView2ControllerOptions", "get_IsInPrivateModeEnabled", 5},
    {"ICoreWebView2ControllerOptions", "put_IsInPrivateModeEnabled", 6},
    // The environment: 3-7 the first version, 8-19 versions 2 to 9.
    {"ICoreWebView2Environment", "CreateCoreWebView2Controller", 3},
    {"ICoreWebView2Environment", "CreateWebResourceResponse", 4},
    {"ICoreWebView2Environment", "get_BrowserVersionString", 5},
    {"ICoreWebView2Environment2", "CreateWebResourceRequest", 8},
    {"ICoreWebView2Environment9", "CreateContextMenuItem", 19},
    {"ICoreWebView2Environment10", "CreateCoreWebView2ControllerOptions", 20},
    {"ICoreWebView2Environment10", "CreateCoreWebView2ControllerWithOptions", 21},
    // The environment's own events and the options' single sign-on switch.
    {"ICoreWebView2Environment", "add_NewBrowserVersionAvailable", 6},
    {"ICoreWebView2Environment", "remove_NewBrowserVersionAvailable", 7},
    {"ICoreWebView2Environment5", "add_BrowserProcessExited", 12},
    {"ICoreWebView2Environment5", "remove_BrowserProcessExited", 13},
    {"ICoreWebView2NewBrowserVersionAvailableEventHandler", "Invoke", 3},
    {"ICoreWebView2BrowserProcessExitedEventHandler", "Invoke", 3},
    {"ICoreWebView2EnvironmentOptions", "get_AllowSingleSignOnUsingOSPrimaryAccount", 9},
};

// Total number of slots of each object the double makes: up to the last
// method of the newest version it offers.
inline constexpr int environment_slots = 23;  // Environment10 ends at 22
// A count and not an index: one more than the last setter, put_IsNonClientRegionSupportEnabled in
// slot 38. Adding a later settings version means raising this too, since set() throws for a slot
// beyond the end of the table.
inline constexpr int settings_slots = 39;
// Has to cover the entire inherited chain and not only the methods with rows above. A caller that
// uses a slot beyond the table's end would jump through whatever memory follows, while an unused
// slot inside it reaches a stub that records the call.
inline constexpr int web_view_slots = 125;  // ICoreWebView2_22 ends at 124
inline constexpr int controller_slots = 26;
// IUnknown's three and the event's eight methods: 3 + 8 = 11. Only get_MenuItems has a row above,
// but the other slots must exist so that a call to them reaches a stub.
inline constexpr int context_menu_args_slots = 11;  // GetDeferral is 10
// IUnknown's three and the collection's four methods: 3 + 4 = 7. The highest row above is
// RemoveValueAtIndex in slot 5, so one more slot follows the last listed method.
inline constexpr int context_menu_collection_slots = 7;
// IUnknown's three and the entry's thirteen methods: 3 + 13 = 16. The highest row above is
// get_Children in slot 13, with two slots after it.
inline constexpr int context_menu_item_slots = 16;  // remove_CustomItemSelected is 15

// Being consteval, it runs only in the compiler, so both names must be constants.
// slot_of("ICoreWebView2", "Navigate") is simply the constant 5 in the program, and a misspelt
// name cannot reach a running test.
consteval int slot_of(std::string_view interface_name, std::string_view method) {
  // A plain scan is enough, as its cost falls on the build and not on the running test.
  for (const auto& entry : slots) {
    // Both names have to match. With the method alone, get_Reason would find whichever row comes
    // first: it is slot 4 for the failed process and slot 3 for the focus request.
    if (entry.interface_name == interface_name && entry.method == method) return entry.slot;
  }
  // Never thrown at run time. Reaching a throw means that the call is not a constant expression,
  // so the compiler rejects it at the place of the call, and its message usually points to this
  // line.
  throw "no such method in the table";
}

// The counterpart of slot_of for IIDs, with the same rule that an unknown name stops the build.
// The returned view refers to the literal in the table and stays valid throughout the program.
consteval std::string_view iid_of(std::string_view interface_name) {
  for (const auto& entry : interfaces) {
    if (entry.name == interface_name) return entry.iid;
  }
  // Works like the throw in slot_of: getting here makes the call ill-formed instead of raising an
  // exception.
  throw "no such interface_name in the table";
}

// The same lookups at run time, for checks over names; -1 and "" when absent.
inline int slot_of_runtime(std::string_view interface_name, std::string_view method) {
  // The same scan as in slot_of, but callable with names that are not constants, such as the const
  // char* parameters of check_slot.
  for (const auto& entry : slots) {
    if (entry.interface_name == interface_name && entry.method == method) return entry.slot;
  }
  // No row uses a negative slot, so -1 cannot be mistaken for a real one. Callers must not use it
  // as an index unchecked: check_slot prints it as the expected value, and set() would throw on
  // it.
  return -1;
}

inline std::string_view iid_of_runtime(std::string_view interface_name) {
  for (const auto& entry : interfaces) {
    // Compares whole names, so ICoreWebView2 does not match ICoreWebView2_11 or any other name
    // that begins with it.
    if (entry.name == interface_name) return entry.iid;
  }
  // An empty view, which no row contains as its IID. The interface test therefore reports a
  // missing row as a difference.
  return {};
}

}  // namespace engine_abi
