/*
 * Collects the property names the program reads as string_view constants, grouped by where they
 * apply, together with the values used when a property is missing and a few fixed values that
 * property values are compared against. Companion keys are built by appending a suffix to a base
 * name, and placeholders mark spots in values that are meant to be replaced.
 */
#pragma once

#include <cstdint>
#include <string_view>

// Names of the configuration properties the program reads, and what applies without them.
namespace wendra::ConfigKeys {

// Suffixes that make companion keys.
inline constexpr std::string_view kKeySuffix = ".Key";          // text number whose text wins
// Appending gives the companion names: kApplicationName with kKeySuffix is "Application.Name.Key",
// and with this suffix "Application.Name.Profile".
inline constexpr std::string_view kProfileSuffix = ".Profile";  // path into the profile that overrides

// Placeholders replaced in some values.
inline constexpr std::string_view kPlaceholderVersion = "%VERSION%";
// Placeholders include their percent signs, so a replacement must match the whole token, e.g.
// "%PROGENTITY%" and not "PROGENTITY".
inline constexpr std::string_view kPlaceholderProgEntity = "%PROGENTITY%";

// The application.
inline constexpr std::string_view kApplicationName = "Application.Name";
inline constexpr std::string_view kApplicationVersion = "Application.Version";
inline constexpr std::string_view kApplicationProductName = "Application.ProductName";
inline constexpr std::string_view kApplicationMinimumOSVersion = "Application.MinimumOSVersion";
inline constexpr std::string_view kEnvironment = "Environment";
// One value that kEnvironment can hold, not a key of its own.
inline constexpr std::string_view kEnvironmentProduction = "PROD";
inline constexpr std::string_view kDefaultLanguage = "DefaultLanguage";
// The language used when DefaultLanguage is not set.
inline constexpr std::string_view kDefaultLanguageDefault = "en";
inline constexpr std::string_view kOptionRestartIfFinished = "Option.RestartIfFinished";
inline constexpr std::string_view kGetMyProfileURL = "GetMyProfileURL";

// The download services.
inline constexpr std::string_view kDownloadServiceName = "Download.ServiceName";
inline constexpr std::string_view kDownloadURL = "Download.URL";
inline constexpr std::string_view kDownloadURLEnforce = "Download.URL.enforce";
inline constexpr std::string_view kDownloadURLAdditional = "Download.URL.Additional";
inline constexpr std::string_view kDownloadAgent = "Download.Agent";
inline constexpr std::string_view kDownloadProgVersion = "Download.ProgVersion";
inline constexpr std::string_view kDownloadEntity = "Download.Entity";
inline constexpr std::string_view kDownloadProgEntity = "Download.ProgEntity";
inline constexpr std::string_view kDownloadBeta = "Download.Beta";
inline constexpr std::string_view kDownloadHttpsReplace = "Download.HttpsReplace";
inline constexpr std::string_view kDownloadVariants = "Download.Variants";
inline constexpr std::string_view kDownloadVariantsDefault = "Download.Variants.Default";
inline constexpr std::string_view kDownloadVariantsMode = "Download.Variants.Mode";
// A value for kDownloadVariantsMode rather than a key.
inline constexpr std::string_view kDownloadVariantsModeSingle = "single";
inline constexpr std::string_view kPasswordForgottenServiceName = "PasswordForgotten.ServiceName";
inline constexpr std::string_view kPasswordForgottenAgent = "PasswordForgotten.Agent";

// The installation step.
inline constexpr std::string_view kDecompressFoldername = "Decompress.Foldername";
inline constexpr std::string_view kDecompressCleanup = "Decompress.Cleanup";
// Applies when Decompress.Cleanup is absent.
inline constexpr bool kDecompressCleanupDefault = true;

// The variants page (global).
inline constexpr std::string_view kVariantsMinOneOptional = "Variants.MinOneOptional";
// These three names nest: each adds one segment to the one before, first ".Message", then ".Text".
inline constexpr std::string_view kVariantsMinOneOptionalMessage = "Variants.MinOneOptional.Message";
inline constexpr std::string_view kVariantsMinOneOptionalMessageText = "Variants.MinOneOptional.Message.Text";
inline constexpr std::string_view kVariantsMessageCaptionText = "Variants.Message.Caption.Text";
inline constexpr std::string_view kVariantsMessageText = "Variants.Message.Text";
// A placeholder token like the ones above, kept with the variants-page keys rather than being a
// key itself.
inline constexpr std::string_view kPlaceholderAllDownloadSize = "%ALLDOWNLOADSIZE%";

// Inside a variant's group. "visible", "required" and "selected" compare with "true" exactly.
inline constexpr std::string_view kVisible = "visible";
// Exact comparison means "True" or "1" count as false here, unlike IsTrueValue, which also accepts
// any positive leading number.
inline constexpr std::string_view kRequired = "required";
inline constexpr std::string_view kSelected = "selected";
inline constexpr std::string_view kTrue = "true";
inline constexpr std::string_view kProfileCheckPath = "Profile.CheckPath";
inline constexpr std::string_view kText = "Text";
inline constexpr std::string_view kVariantText = "Variant.Text";
inline constexpr std::string_view kPlaceholderUpd = "%UPD%";
inline constexpr std::string_view kPlaceholderDownloadSize = "%DOWNLOADSIZE%";
inline constexpr std::string_view kPlaceholderVariantText = "%VARIANTTEXT%";

// The download page. Colours are 0xRRGGBB.
inline constexpr std::string_view kProgressBarColorBackground = "GUI.ProgressBar.Color.Background";
inline constexpr std::string_view kProgressBarColorFrame = "GUI.ProgressBar.Color.Frame";
inline constexpr std::string_view kProgressBarColorBar = "GUI.ProgressBar.Color.Bar";
inline constexpr std::string_view kProgressBarColorGradient = "GUI.ProgressBar.Color.Gradient";
// White. The comments beside the other defaults give the same bytes in decimal, e.g. 0xD5 is 213.
inline constexpr std::uint32_t kProgressBarColorBackgroundDefault = 0xFFFFFF;
inline constexpr std::uint32_t kProgressBarColorFrameDefault = 0xD5DFE5;     // 213, 223, 229
inline constexpr std::uint32_t kProgressBarColorBarDefault = 0x67B8ED;       // 103, 184, 237
// Each component is lower than in the bar's default, e.g. 0x21 = 33 against 0x67 = 103.
inline constexpr std::uint32_t kProgressBarColorGradientDefault = 0x217BB8;  // 33, 123, 184
inline constexpr std::string_view kDownloadBackButtonVisible = "GUI.Pages.Download.Buttons.Back.Visible";

// Service name of the ticket service in the profile.
inline constexpr std::string_view kTicketAccess = "ticket_access";

}  // namespace wendra::ConfigKeys
