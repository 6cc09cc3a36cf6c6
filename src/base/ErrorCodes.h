#pragma once

namespace wendra::ErrorCode {

// The numbers under which failures reach the error handler: support finds them in the log, the
// user in brackets. 1xxx start-up, 2xxx window, 30xx controller and services, 31xx to 34xx the
// worker's steps (download, decrypt, verify, unpack).
// One list, so that the code that reports a failure and the code that puts it into words agree.
inline constexpr int kConfigurationFailed = 1001;
inline constexpr int kSystemTooOld = 1002;
inline constexpr int kNoMainFrame = 2001;
inline constexpr int kTicketRequest = 3001;
inline constexpr int kUpdateDescriptionRequest = 3002;
inline constexpr int kUpdateDescriptionParse = 3003;
inline constexpr int kProfileNotPrepared = 3004;
inline constexpr int kProfileUnreachable = 3005;
inline constexpr int kProfileRefused = 3006;
inline constexpr int kTicketParameters = 3007;
inline constexpr int kNoDownload = 3009;
inline constexpr int kRequiredSpaceUnknown = 3010;
inline constexpr int kFreeSpaceQuery = 3011;
inline constexpr int kNotEnoughSpace = 3012;
inline constexpr int kProcessNotStarted = 3013;
inline constexpr int kTempFileNotDeleted = 3014;
inline constexpr int kFileNotDeleted = 3015;
inline constexpr int kNoTicketService = 3016;
inline constexpr int kNoDownloadUrl = 3017;
inline constexpr int kNoDownloadFolder = 3018;
inline constexpr int kTicketFailed = 3019;
inline constexpr int kServiceNotAvailable = 3020;
inline constexpr int kDownloadFailed = 3100;
inline constexpr int kNoUpdateToDownload = 3101;
inline constexpr int kNoUpdateToDecrypt = 3201;
inline constexpr int kDownloadFileMissing = 3203;
inline constexpr int kDecryptFailed = 3204;
inline constexpr int kNoUpdateToVerify = 3301;
inline constexpr int kChecksumMismatch = 3303;
inline constexpr int kNoInstallFolder = 3403;
inline constexpr int kUnpackFailed = 3404;

}  // namespace wendra::ErrorCode
