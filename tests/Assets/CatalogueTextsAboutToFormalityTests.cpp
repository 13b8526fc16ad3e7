// The catalogue's entries About to Formality: every key with its member, arity and English text.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Assets/Strings.hpp"
#include "CatalogueRows.hpp"
#include "bundle/Languages.hpp"

namespace vx {
namespace test {
namespace {

namespace S = Strings;

// clang-format off
const CatalogueRow aboutToFormality[] = {
    VX_ROW("about.copyright.text", 1, nullptr, S::About::Copyright::text, a[0]),
    VX_ROW("about.licenseInformation.button", 0, "License Information", S::About::LicenseInformation::button),
    VX_ROW("about.version.text", 1, "Version %@", S::About::Version::text, a[0]),
    VX_ROW("accessibility.explaining.view.title", 0, "Security & Privacy", S::Accessibility::Explaining::View::title),
    VX_ROW("accessibility.explaining.view.accessibility.label", 0, "Accessibility", S::Accessibility::Explaining::View::Accessibility::label),
    VX_ROW("accessibility.explaining.view.unlock.text", 0, "Click the lock to make changes", S::Accessibility::Explaining::View::Unlock::text),
    VX_ROW("accountInfo.enablePennik", 0, "To enable Vorta Pennik, contact your admin", S::AccountInfo::enablePennik),
    VX_ROW("accountInfo.vortaTranslator", 0, "Vorta Translator", S::AccountInfo::vortaTranslator),
    VX_ROW("accountInfo.promotion.pennik", 0, nullptr, S::AccountInfo::Promotion::pennik),
    VX_ROW("accountInfo.promotion.plans", 0, "With our paid plans, you can translate and improve text without limits.", S::AccountInfo::Promotion::plans),
    VX_ROW("accountInfo.promotion.textTranslation", 0, nullptr, S::AccountInfo::Promotion::textTranslation),
    VX_ROW("accountInfo.promotion.unlock", 0, nullptr, S::AccountInfo::Promotion::unlock),
    VX_ROW("app.aboutApp", 0, nullptr, S::App::aboutApp),
    VX_ROW("app.continue", 0, nullptr, S::App::continue_),
    VX_ROW("app.dataPrivacy", 0, nullptr, S::App::dataPrivacy),
    VX_ROW("app.loading", 0, nullptr, S::App::loading),
    VX_ROW("app.loginToVorta", 0, nullptr, S::App::loginToVorta),
    VX_ROW("app.moreApps", 0, nullptr, S::App::moreApps),
    VX_ROW("app.ok", 0, "OK", S::App::ok),
    VX_ROW("app.pennikPro", 0, "Pennik Pro", S::App::pennikPro),
    VX_ROW("app.sendFeedback", 0, nullptr, S::App::sendFeedback),
    VX_ROW("app.shareVorta", 0, nullptr, S::App::shareVorta),
    VX_ROW("app.shareWithFriends", 0, nullptr, S::App::shareWithFriends),
    VX_ROW("app.signUp", 0, nullptr, S::App::signUp),
    VX_ROW("app.survey", 0, nullptr, S::App::survey),
    VX_ROW("app.upgradePlan", 0, nullptr, S::App::upgradePlan),
    VX_ROW("app.upgradeToPennikPro", 0, "Upgrade to Pennik Pro", S::App::upgradeToPennikPro),
    VX_ROW("app.upgradeToPro", 0, "Upgrade to Vorta Pro", S::App::upgradeToPro),
    VX_ROW("app.mobile.apps.promotion", 0, nullptr, S::App::Mobile::Apps::promotion),
    VX_ROW("app.saved.translations", 0, nullptr, S::App::Saved::translations),
    VX_ROW("app.try.plan.for.free", 0, "Try a plan for free", S::App::Try::Plan::For::free),
    VX_ROW("barMenu.title", 0, "Vorta", S::BarMenu::title),
    VX_ROW("barMenu.about.item", 0, "About Vorta", S::BarMenu::About::item),
    VX_ROW("barMenu.featuresModal.item", 0, "How it works", S::BarMenu::FeaturesModal::item),
    VX_ROW("barMenu.feedback.item", 0, "Feedback\u2026", S::BarMenu::Feedback::item),
    VX_ROW("barMenu.preferences.item", 0, "Preferences\u2026", S::BarMenu::Preferences::item),
    VX_ROW("barMenu.privacy.item", 0, "Privacy Policy\u2026", S::BarMenu::Privacy::item),
    VX_ROW("barMenu.support.item", 0, "Help Center", S::BarMenu::Support::item),
    VX_ROW("blacklist.explanation.title", 0, "Vorta will not propose translations in the following apps:", S::Blacklist::Explanation::title),
    VX_ROW("blacklist.openPanel.message", 0, "Choose applications to ignore", S::Blacklist::OpenPanel::message),
    VX_ROW("blacklist.viewController.title", 0, "Excluded apps", S::Blacklist::ViewController::title),
    VX_ROW("detect.language", 0, "Detect language", S::Detect::language),
    VX_ROW("doctrans.glossary", 0, nullptr, S::Doctrans::glossary),
    VX_ROW("doctrans.options", 0, nullptr, S::Doctrans::options),
    VX_ROW("doctrans.all.languages", 0, nullptr, S::Doctrans::All::languages),
    VX_ROW("doctrans.drag.and.drop.more.files.hint", 0, nullptr, S::Doctrans::Drag::And::Drop::More::Files::hint),
    VX_ROW("doctrans.drag.area.text.shortSize", 2, "Drag documents up to %1$@ MB here to translate them (%2$@).", S::Doctrans::Drag::Area::Text::shortSize, a[0], a[1]),
    VX_ROW("doctrans.error.file.too.big", 1, "Your file is larger than the %1$@MB limit.", S::Doctrans::Error::File::Too::big, a[0]),
    VX_ROW("doctrans.fileTooLarge.generic.description", 0, "Your file is larger than the limit for the free translator. Subscribe to Vorta Pro to translate large files:", S::Doctrans::FileTooLarge::Generic::description),
    VX_ROW("doctrans.fileTooLarge.generic.limit2", 1, "up to %1$@ MB for .html", S::Doctrans::FileTooLarge::Generic::limit2, a[0]),
    VX_ROW("doctrans.fileTooLarge.generic.limit3", 1, "up to %1$@ MB for .txt", S::Doctrans::FileTooLarge::Generic::limit3, a[0]),
    VX_ROW("doctrans.fileTooLarge.generic.title", 0, nullptr, S::Doctrans::FileTooLarge::Generic::title),
    VX_ROW("doctrans.fileTooLarge.generic.pro.description", 0, nullptr, S::Doctrans::FileTooLarge::Generic::Pro::description),
    VX_ROW("doctrans.fileTooLarge.generic.pro.footer", 0, nullptr, S::Doctrans::FileTooLarge::Generic::Pro::footer),
    VX_ROW("doctrans.fileTooLarge.generic.pro.gotIt", 0, nullptr, S::Doctrans::FileTooLarge::Generic::Pro::gotIt),
    VX_ROW("doctrans.fileTooLarge.generic.pro.learnMore", 0, nullptr, S::Doctrans::FileTooLarge::Generic::Pro::learnMore),
    VX_ROW("doctrans.fileTooLarge.generic.pro.limit1", 1, "up to %1$@ MB for .docx and .pptx", S::Doctrans::FileTooLarge::Generic::Pro::limit1, a[0]),
    VX_ROW("doctrans.fileTooLarge.generic.pro.limit2", 1, "up to %1$@ MB for .pdf", S::Doctrans::FileTooLarge::Generic::Pro::limit2, a[0]),
    VX_ROW("doctrans.fileTooLarge.generic.pro.title", 0, nullptr, S::Doctrans::FileTooLarge::Generic::Pro::title),
    VX_ROW("doctrans.fileTooLarge.pdf.title", 1, "Your PDF is larger than %1$@ MB", S::Doctrans::FileTooLarge::Pdf::title, a[0]),
    VX_ROW("doctrans.fileTooLarge.pdf.free.description", 0, nullptr, S::Doctrans::FileTooLarge::Pdf::Free::description),
    VX_ROW("doctrans.fileTooLarge.pdf.free.extractText", 0, nullptr, S::Doctrans::FileTooLarge::Pdf::Free::extractText),
    VX_ROW("doctrans.fileTooLarge.pdf.free.subscribe", 1, "Subscribe to Vorta Pro to upload PDF files up to %1$@ MB", S::Doctrans::FileTooLarge::Pdf::Free::subscribe, a[0]),
    VX_ROW("doctrans.fileTooLarge.pdf.pro.description", 1, "We\u2019re not able to translate your PDF, as it\u2019s larger than the file size limit of %1$@ MB. Instead, you can extract the text from the PDF and translate it in the text translator.", S::Doctrans::FileTooLarge::Pdf::Pro::description, a[0]),
    VX_ROW("doctrans.formality.noKoJaFormality", 0, "Doesn\u2019t apply to Korean-Japanese.", S::Doctrans::Formality::noKoJaFormality),
    VX_ROW("doctrans.formality.for.free.info.header", 0, nullptr, S::Doctrans::Formality::For::Free::Info::header),
    VX_ROW("doctrans.formality.for.free.info.text", 1, "%1$@, you can set the formality of your translation.", S::Doctrans::Formality::For::Free::Info::text, a[0]),
    VX_ROW("doctrans.formality.for.free.info.text.proUser", 0, "As a Pro user", S::Doctrans::Formality::For::Free::Info::Text::proUser),
    VX_ROW("doctrans.formality.for.free.pro.banner", 0, "PRO", S::Doctrans::Formality::For::Free::Pro::banner),
    VX_ROW("doctrans.glossary.available", 0, nullptr, S::Doctrans::Glossary::available),
    VX_ROW("doctrans.glossary.caption", 0, nullptr, S::Doctrans::Glossary::caption),
    VX_ROW("doctrans.glossary.edit.hint", 0, nullptr, S::Doctrans::Glossary::Edit::hint),
    VX_ROW("doctrans.glossary.not.available", 0, nullptr, S::Doctrans::Glossary::Not::available),
    VX_ROW("doctrans.glossary.pro.hint", 0, nullptr, S::Doctrans::Glossary::Pro::hint),
    VX_ROW("doctrans.glossary.try.pro", 0, nullptr, S::Doctrans::Glossary::Try::pro),
    VX_ROW("doctrans.no.glossary", 0, nullptr, S::Doctrans::No::glossary),
    VX_ROW("doctrans.pdf.privacy.description", 0, nullptr, S::Doctrans::Pdf::Privacy::description),
    VX_ROW("doctrans.pdf.privacy.title", 0, nullptr, S::Doctrans::Pdf::Privacy::title),
    VX_ROW("doctrans.pdf.saved.fail", 0, nullptr, S::Doctrans::Pdf::Saved::fail),
    VX_ROW("doctrans.plans.anonymous.title", 0, "Free version", S::Doctrans::Plans::Anonymous::title),
    VX_ROW("doctrans.plans.kelvo.title", 0, "Pro Kelvo", S::Doctrans::Plans::Kelvo::title),
    VX_ROW("doctrans.plans.morrin.title", 0, "Pro Morrin", S::Doctrans::Plans::Morrin::title),
    VX_ROW("doctrans.plans.zentra.title", 0, "Pro Zentra", S::Doctrans::Plans::Zentra::title),
    VX_ROW("doctrans.recently.used", 0, nullptr, S::Doctrans::Recently::used),
    VX_ROW("doctrans.select.glossary", 0, nullptr, S::Doctrans::Select::glossary),
    VX_ROW("doctrans.translation.tone", 0, "Translation tone:", S::Doctrans::Translation::tone),
    VX_ROW("documents.dragArea.openFinder.button", 0, nullptr, S::Documents::DragArea::OpenFinder::button),
    VX_ROW("documents.error.client.cancelationFailed", 0, nullptr, S::Documents::Error::Client::cancelationFailed),
    VX_ROW("documents.error.client.downloadFailed", 0, nullptr, S::Documents::Error::Client::downloadFailed),
    VX_ROW("documents.error.client.fileSizeIsTooBig", 0, "Your file couldn't be translated, as it exceeds the maximum file size.", S::Documents::Error::Client::fileSizeIsTooBig),
    VX_ROW("documents.error.client.fileSizeZero", 0, "The file size must be greater than 0.", S::Documents::Error::Client::fileSizeZero),
    VX_ROW("documents.error.client.moveFailed", 0, nullptr, S::Documents::Error::Client::moveFailed),
    VX_ROW("documents.error.client.noPermissions", 0, "Vorta is not authorized to save and access your files. To allow Vorta to save your translated file, please go to the \"Privacy\" tab of \"Security and Privacy\" settings in \"System Preferences\". Once there, scroll to \"Files and Folders\" and check the box for Vorta in the list of apps and folders.", S::Documents::Error::Client::noPermissions),
    VX_ROW("documents.error.client.permissionDenied", 0, nullptr, S::Documents::Error::Client::permissionDenied),
    VX_ROW("documents.error.client.serverError", 0, nullptr, S::Documents::Error::Client::serverError),
    VX_ROW("documents.error.client.uploadFailed", 0, nullptr, S::Documents::Error::Client::uploadFailed),
    VX_ROW("documents.error.fileType.proOnly", 0, "Free users can translate only .docx or .pptx files. Upgrade to Vorta Pro to also translate .txt or .html files.", S::Documents::Error::FileType::proOnly),
    VX_ROW("documents.error.translation.documentNotFound", 0, nullptr, S::Documents::Error::Translation::documentNotFound),
    VX_ROW("documents.error.translation.failedToOpen", 0, "Sorry, we can\u2019t translate that file because it\u2019s corrupted.", S::Documents::Error::Translation::failedToOpen),
    VX_ROW("documents.error.translation.freeQuotaReached", 0, "You\u2019ve reached your free document translation limit.", S::Documents::Error::Translation::freeQuotaReached),
    VX_ROW("documents.error.translation.freeUserResourceExhausted", 0, nullptr, S::Documents::Error::Translation::freeUserResourceExhausted),
    VX_ROW("documents.error.translation.internal", 0, nullptr, S::Documents::Error::Translation::internal),
    VX_ROW("documents.error.translation.languageIsNotSupported", 0, nullptr, S::Documents::Error::Translation::languageIsNotSupported),
    VX_ROW("documents.error.translation.languagesAreEqual", 0, nullptr, S::Documents::Error::Translation::languagesAreEqual),
    VX_ROW("documents.error.translation.pdfEncrypted", 0, nullptr, S::Documents::Error::Translation::pdfEncrypted),
    VX_ROW("documents.error.translation.tooLargeParagraph", 0, nullptr, S::Documents::Error::Translation::tooLargeParagraph),
    VX_ROW("documents.error.translation.tooManyErrorsInDocument", 0, nullptr, S::Documents::Error::Translation::tooManyErrorsInDocument),
    VX_ROW("documents.error.translation.unknown", 0, nullptr, S::Documents::Error::Translation::unknown),
    VX_ROW("documents.error.translation.unsupportedEncoding", 0, "Sorry, we can\u2019t translate that file due to a technical issue.", S::Documents::Error::Translation::unsupportedEncoding),
    VX_ROW("documents.error.translation.freeQuotaReached.continueWithPro", 0, nullptr, S::Documents::Error::Translation::FreeQuotaReached::continueWithPro),
    VX_ROW("documents.error.translation.tooManyCharacters.free", 0, "Your file exceeds the limit of 100,000 characters.", S::Documents::Error::Translation::TooManyCharacters::free),
    VX_ROW("documents.error.translation.tooManyCharacters.link", 0, nullptr, S::Documents::Error::Translation::TooManyCharacters::link),
    VX_ROW("documents.error.translation.tooManyCharacters.pro", 0, "Your file exceeds the limit of 1 million characters.", S::Documents::Error::Translation::TooManyCharacters::pro),
    VX_ROW("documents.fileSubsetSelection.subtitle", 1, "You can only translate %@ more documents in the current period. Please select fewer documents to translate.", S::Documents::FileSubsetSelection::subtitle, a[0]),
    VX_ROW("documents.fileSubsetSelection.title", 0, "That\u2019s more than you can translate", S::Documents::FileSubsetSelection::title),
    VX_ROW("documents.fileSubsetSelection.translate.button", 0, nullptr, S::Documents::FileSubsetSelection::Translate::button),
    VX_ROW("documents.history.title", 0, nullptr, S::Documents::History::title),
    VX_ROW("documents.history.billingPeriod.documentsAvailable.text", 2, "You have translated %@/%@ documents.", S::Documents::History::BillingPeriod::DocumentsAvailable::text, a[0], a[1]),
    VX_ROW("documents.history.billingPeriod.documentsAvailableTeam.text", 2, "Your team has translated %@/%@ documents.", S::Documents::History::BillingPeriod::DocumentsAvailableTeam::text, a[0], a[1]),
    VX_ROW("documents.history.billingPeriod.title.v2", 2, "Period: %@ \u2014 %@", S::Documents::History::BillingPeriod::Title::v2, a[0], a[1]),
    VX_ROW("documents.history.cancelUpload.button", 0, nullptr, S::Documents::History::CancelUpload::button),
    VX_ROW("documents.history.delete.button", 0, "Remove", S::Documents::History::Delete::button),
    VX_ROW("documents.history.openFile.button", 0, nullptr, S::Documents::History::OpenFile::button),
    VX_ROW("documents.history.retryUpload.button", 0, nullptr, S::Documents::History::RetryUpload::button),
    VX_ROW("documents.languageSelection.detectedLanguage", 0, "detected language", S::Documents::LanguageSelection::detectedLanguage),
    VX_ROW("documents.languageSelection.from", 0, nullptr, S::Documents::LanguageSelection::from),
    VX_ROW("documents.languageSelection.translate", 1, "Translate %@", S::Documents::LanguageSelection::translate, a[0]),
    VX_ROW("documents.languageSelection.translateFrom", 0, nullptr, S::Documents::LanguageSelection::translateFrom),
    VX_ROW("documents.languageSelection.translateTo", 0, nullptr, S::Documents::LanguageSelection::translateTo),
    VX_ROW("documents.onboarding.drag_and_drop", 0, nullptr, S::Documents::Onboarding::dragAndDrop),
    VX_ROW("documents.onboarding.drag_and_drop_or_right_click", 0, nullptr, S::Documents::Onboarding::dragAndDropOrRightClick),
    VX_ROW("documents.onboarding.enable_finder_extension", 0, nullptr, S::Documents::Onboarding::enableFinderExtension),
    VX_ROW("documents.onboarding.getting_started", 0, nullptr, S::Documents::Onboarding::gettingStarted),
    VX_ROW("documents.onboarding.right_click_file", 1, "Right-click the file: %@", S::Documents::Onboarding::rightClickFile, a[0]),
    VX_ROW("documents.onboarding.translate_multiple_files", 0, nullptr, S::Documents::Onboarding::translateMultipleFiles),
    VX_ROW("documents.onboarding.translate_whole_files_free", 0, "Word (.docx) and PowerPoint (.pptx) files", S::Documents::Onboarding::translateWholeFilesFree),
    VX_ROW("documents.onboarding.translate_whole_files_pro", 0, "Word (.docx), PowerPoint (.pptx), text (.txt), and .html files", S::Documents::Onboarding::translateWholeFilesPro),
    VX_ROW("documents.proBanner.upgrade.button", 0, nullptr, S::Documents::ProBanner::Upgrade::button),
    VX_ROW("documents.proBanner.upgrade.text", 0, nullptr, S::Documents::ProBanner::Upgrade::text),
    VX_ROW("documents.proBanner.upgrade.title", 0, nullptr, S::Documents::ProBanner::Upgrade::title),
    VX_ROW("documents.proUpgradeIncentive.first.text", 0, nullptr, S::Documents::ProUpgradeIncentive::First::text),
    VX_ROW("documents.proUpgradeIncentive.second.text", 1, "Try Vorta Pro free for %@ days.", S::Documents::ProUpgradeIncentive::Second::text, a[0]),
    VX_ROW("documents.saveFileDialog.always", 0, nullptr, S::Documents::SaveFileDialog::always),
    VX_ROW("documents.startTranslation.button", 1, "Translate to %1$@", S::Documents::StartTranslation::button, a[0]),
    VX_ROW("documents.warning.client.movedToFallbackFolder", 1, "The document could not be saved to the selected location. It was saved here instead: %@", S::Documents::Warning::Client::movedToFallbackFolder, a[0]),
    VX_ROW("documents.window.title", 0, nullptr, S::Documents::Window::title),
    VX_ROW("error.account.login.generic", 1, "The login failed due to an error (error code: %1$@). Please try again or contact the Support team.", S::Error::Account::Login::generic, a[0]),
    VX_ROW("error.account.login.keychainHandling.description", 1, "An error occurred when accessing your keychain: %@", S::Error::Account::Login::KeychainHandling::description, a[0]),
    VX_ROW("error.file.too.large.for.free.user", 2, "Your file is %1$@, which is larger than the %2$@MB limit for the free translator.", S::Error::File::Too::Large::For::Free::user, a[0], a[1]),
    VX_ROW("favorites.promote", 0, "Add to favorites, continue later", S::Favorites::promote),
    VX_ROW("favorites.save", 0, "Add your translations to favorites", S::Favorites::save),
    VX_ROW("favorites.promote.description", 0, nullptr, S::Favorites::Promote::description),
    VX_ROW("featuresModal.document.description", 1, "If you have a %1$@ file that needs translation, you can do it in one go.", S::FeaturesModal::Document::description, a[0]),
    VX_ROW("featuresModal.document.item", 0, "Translate full documents", S::FeaturesModal::Document::item),
    VX_ROW("featuresModal.document.title", 0, "No manual effort needed", S::FeaturesModal::Document::title),
    VX_ROW("featuresModal.document.description.extensions", 0, ".pdf, .docx, or .pptx", S::FeaturesModal::Document::Description::extensions),
    VX_ROW("featuresModal.document.description.line1", 0, nullptr, S::FeaturesModal::Document::Description::line1),
    VX_ROW("featuresModal.document.description.line2", 0, nullptr, S::FeaturesModal::Document::Description::line2),
    VX_ROW("featuresModal.document.description.line3", 0, nullptr, S::FeaturesModal::Document::Description::line3),
    VX_ROW("featuresModal.formality.proUser", 0, nullptr, S::FeaturesModal::Formality::proUser),
    VX_ROW("featuresModal.formality.title", 0, nullptr, S::FeaturesModal::Formality::title),
    VX_ROW("featuresModal.glossary.item", 0, "Check dictionary and alternatives", S::FeaturesModal::Glossary::item),
    VX_ROW("featuresModal.glossary.title", 0, nullptr, S::FeaturesModal::Glossary::title),
    VX_ROW("featuresModal.glossary.description.line1", 1, "%1$@ for alternatives. Scroll and choose the one that fits your context best.", S::FeaturesModal::Glossary::Description::line1, a[0]),
    VX_ROW("featuresModal.glossary.description.line2", 1, "%1$@ on the bottom of the translator. Get examples of usage and synonyms.", S::FeaturesModal::Glossary::Description::line2, a[0]),
    VX_ROW("featuresModal.glossary.description.top", 0, "As you\u2019re translating in your Vorta app, you might want to explore different options, or learn more about specific words.", S::FeaturesModal::Glossary::Description::top),
    VX_ROW("featuresModal.glossary.description.line1.click", 0, "Click on a translated word", S::FeaturesModal::Glossary::Description::Line1::click),
    VX_ROW("featuresModal.glossary.description.line2.select", 0, "Select any word to open it in the dictionary", S::FeaturesModal::Glossary::Description::Line2::select),
    VX_ROW("featuresModal.insert.item", 0, "Insert translation back", S::FeaturesModal::Insert::item),
    VX_ROW("featuresModal.insert.title", 0, nullptr, S::FeaturesModal::Insert::title),
    VX_ROW("featuresModal.insert.description.line1", 1, "Click on the %1$@ icon shown above", S::FeaturesModal::Insert::Description::line1, a[0]),
    VX_ROW("featuresModal.insert.description.line2", 0, nullptr, S::FeaturesModal::Insert::Description::line2),
    VX_ROW("featuresModal.insert.description.top", 0, nullptr, S::FeaturesModal::Insert::Description::top),
    VX_ROW("featuresModal.insert.description.line1.instantInsert", 0, "instant insert", S::FeaturesModal::Insert::Description::Line1::instantInsert),
    VX_ROW("featuresModal.instantReplace.item", 0, "Translate in any app", S::FeaturesModal::InstantReplace::item),
    VX_ROW("featuresModal.instantReplace.title", 0, nullptr, S::FeaturesModal::InstantReplace::title),
    VX_ROW("featuresModal.instantReplace.description.line1", 0, nullptr, S::FeaturesModal::InstantReplace::Description::line1),
    VX_ROW("featuresModal.instantReplace.description.line2", 1, "Press %1$@", S::FeaturesModal::InstantReplace::Description::line2, a[0]),
    VX_ROW("featuresModal.instantReplace.description.line3", 0, nullptr, S::FeaturesModal::InstantReplace::Description::line3),
    VX_ROW("featuresModal.instantReplace.description.line4", 0, nullptr, S::FeaturesModal::InstantReplace::Description::line4),
    VX_ROW("featuresModal.instantReplace.description.top1", 1, "Whenever you need to write in a different language or translate on the spot, you can use Vorta %1$@", S::FeaturesModal::InstantReplace::Description::top1, a[0]),
    VX_ROW("featuresModal.instantReplace.description.top2", 0, "directly in any other text editing app.", S::FeaturesModal::InstantReplace::Description::top2),
    VX_ROW("featuresModal.makeItYours.description", 1, "You can even replace the default shortcut above with one of your choice in %1$@", S::FeaturesModal::MakeItYours::description, a[0]),
    VX_ROW("featuresModal.makeItYours.title", 0, nullptr, S::FeaturesModal::MakeItYours::title),
    VX_ROW("featuresModal.permission.description", 1, "Grant it in your %1$@, if you haven\u2019t already. ", S::FeaturesModal::Permission::description, a[0]),
    VX_ROW("featuresModal.permission.title", 0, nullptr, S::FeaturesModal::Permission::title),
    VX_ROW("featuresModal.screenCapture.item", 0, "Capture text on screen", S::FeaturesModal::ScreenCapture::item),
    VX_ROW("featuresModal.screenCapture.title", 0, nullptr, S::FeaturesModal::ScreenCapture::title),
    VX_ROW("featuresModal.screenCapture.description.line1", 2, "Click on the %1$@ icon shown above or press %2$@", S::FeaturesModal::ScreenCapture::Description::line1, a[0], a[1]),
    VX_ROW("featuresModal.screenCapture.description.line2", 0, "Select the area you\u2019d like to translate from", S::FeaturesModal::ScreenCapture::Description::line2),
    VX_ROW("featuresModal.screenCapture.description.line3", 0, nullptr, S::FeaturesModal::ScreenCapture::Description::line3),
    VX_ROW("featuresModal.screenCapture.description.top", 0, "You\u2019re reading something on your screen you need to translate fast. Then, capture it!", S::FeaturesModal::ScreenCapture::Description::top),
    VX_ROW("featuresModal.screenCapture.description.line1.screenCapture", 0, "screen capture", S::FeaturesModal::ScreenCapture::Description::Line1::screenCapture),
    VX_ROW("featuresModal.shortcut.item", 0, "Translate with a shortcut", S::FeaturesModal::Shortcut::item),
    VX_ROW("featuresModal.shortcut.title", 0, nullptr, S::FeaturesModal::Shortcut::title),
    VX_ROW("featuresModal.shortcut.description.line1", 0, nullptr, S::FeaturesModal::Shortcut::Description::line1),
    VX_ROW("featuresModal.shortcut.description.line2", 2, "Press the %1$@ shortcut: %2$@", S::FeaturesModal::Shortcut::Description::line2, a[0], a[1]),
    VX_ROW("featuresModal.shortcut.description.line3", 0, nullptr, S::FeaturesModal::Shortcut::Description::line3),
    VX_ROW("featuresModal.shortcut.description.top", 0, "You've found a text you need to translate.", S::FeaturesModal::Shortcut::Description::top),
    VX_ROW("featuresModal.shortcut.description.line2.translate", 0, "translate", S::FeaturesModal::Shortcut::Description::Line2::translate),
    VX_ROW("featuresModal.sidebar.title", 0, "Vorta makes every translation easier:", S::FeaturesModal::Sidebar::title),
    VX_ROW("feedback.account", 1, "If you're having trouble with your account, please contact us through our %1$@", S::Feedback::account, a[0]),
    VX_ROW("feedback.bug", 0, "Bug", S::Feedback::bug),
    VX_ROW("feedback.compliment", 0, "Compliment", S::Feedback::compliment),
    VX_ROW("feedback.consent", 0, "I agree that my feedback linked with my encrypted log file will be sent to Vorta for error analysis.", S::Feedback::consent),
    VX_ROW("feedback.send", 0, nullptr, S::Feedback::send),
    VX_ROW("feedback.submit", 0, nullptr, S::Feedback::submit),
    VX_ROW("feedback.suggestion", 0, "Suggestion", S::Feedback::suggestion),
    VX_ROW("feedback.thankYou", 0, nullptr, S::Feedback::thankYou),
    VX_ROW("feedback.title", 0, "How's your experience with Vorta?", S::Feedback::title),
    VX_ROW("feedback.bug.message.header", 0, nullptr, S::Feedback::Bug::Message::header),
    VX_ROW("feedback.bug.message.line1", 0, nullptr, S::Feedback::Bug::Message::line1),
    VX_ROW("feedback.bug.message.line2", 0, nullptr, S::Feedback::Bug::Message::line2),
    VX_ROW("feedback.compliment.message.required", 0, nullptr, S::Feedback::Compliment::Message::required),
    VX_ROW("feedback.consent.tooltip", 0, nullptr, S::Feedback::Consent::tooltip),
    VX_ROW("feedback.message.required", 0, nullptr, S::Feedback::Message::required),
    VX_ROW("feedback.select.topic.required", 0, "What's your message about? (required)", S::Feedback::Select::Topic::required),
    VX_ROW("feedback.suggestion.message.required", 0, nullptr, S::Feedback::Suggestion::Message::required),
    VX_ROW("feedback.topic.question", 0, nullptr, S::Feedback::Topic::question),
    VX_ROW("finder.contextMenu.translateWithVorta", 0, "Translate with Vorta", S::Finder::ContextMenu::translateWithVorta),
    VX_ROW("formality.automatic", 0, "Automatic", S::Formality::automatic),
    VX_ROW("formality.formal", 0, "Formal", S::Formality::formal),
    VX_ROW("formality.formalInformal", 0, "Formal/Informal", S::Formality::formalInformal),
    VX_ROW("formality.informal", 0, "Informal", S::Formality::informal),
    VX_ROW("formality.plain", 0, "Plain tone", S::Formality::plain),
    VX_ROW("formality.polite", 0, "Polite tone", S::Formality::polite),
    VX_ROW("formality.politePlain", 0, "Polite/Plain", S::Formality::politePlain),
};
// clang-format on

}  // namespace

// Returns a view over the static table above, so the span stays valid for the whole run and every
// caller sees the same rows in the same order. Each row's read callback calls its member with
// a[0], a[1] and so on, as VX_ROW writes it.
std::span<const CatalogueRow> aboutToFormalityRows() { return aboutToFormality; }

}  // namespace test

namespace {

namespace S = Strings;

const char* const ownFormatFunctions[] = {"about.copyright.text"};

// Runs the shared checks over the whole table. Both checks are EXPECT-style at this level, so a
// wrong row count still lets every row be checked and reported. Each failure's trace carries the
// row's key and member.
TEST(CatalogueAboutToFormality, EveryEntry) {
    // Pins the table's length. A row added to or dropped from the table without updating this
    // number fails here, even when every remaining row passes its own checks.
    EXPECT_EQ(test::aboutToFormalityRows().size(), 227u);
    // Each row is read back from its own placeholders. For "about.version.text" the argument list
    // is {"%@"}, and Version::text("%@") must give back "Version %@".
    // "doctrans.drag.area.text.shortSize" gets {"%1$@", "%2$@"} and must reproduce both positional
    // slots in place.
    test::checkCatalogueRows(test::aboutToFormalityRows(), ownFormatFunctions);
}

// Covers members whose argument is itself a constant entry, composed as the outer format expects.
// Each case feeds the inner constant's English text into the outer format. A wording change in
// either entry, or a lost comma or space at the seam, then shows up as a mismatch. For example,
// the Info text "%1$@, you can set …" filled with "As a Pro user" must read "As a Pro user, you
// can set …".
TEST(CatalogueAboutToFormality, ConstantsFillTheirFormatFunctions) {
    // Selects English before any member is called, because the expected sentences are English.
    // This test may run alone or before EveryEntry, whose check sets the language only for itself.
    setPreferredLanguages({"en"});
    namespace FM = S::FeaturesModal;
    namespace Info = S::Doctrans::Formality::For::Free::Info;
    // Each pair holds the composed text first and the sentence it must equal second. The
    // ScreenCapture and Shortcut lines take a second, literal argument after the inner constant.
    // That literal goes into the %2$@ slot unchanged, so the expected sentence ends with the same
    // literal. The Document description puts ".pdf, .docx, or .pptx" into its single %1$@ slot
    // before " file".
    const std::pair<std::string, std::string> cases[] = {
        {Info::text(Info::Text::proUser()), "As a Pro user, you can set the formality of your translation."},
        {FM::Document::description(FM::Document::Description::extensions()),
         "If you have a .pdf, .docx, or .pptx file that needs translation, you can do it in one go."},
        {FM::Glossary::Description::line1(FM::Glossary::Description::Line1::click()),
         "Click on a translated word for alternatives. Scroll and choose the one that fits your context best."},
        {FM::Glossary::Description::line2(FM::Glossary::Description::Line2::select()),
         "Select any word to open it in the dictionary on the bottom of the translator. Get examples of usage and "
         "synonyms."},
        {FM::Insert::Description::line1(FM::Insert::Description::Line1::instantInsert()),
         "Click on the instant insert icon shown above"},
        {FM::ScreenCapture::Description::line1(FM::ScreenCapture::Description::Line1::screenCapture(),
                                               "\u21E7\u23182"),
         "Click on the screen capture icon shown above or press \u21E7\u23182"},
        {FM::Shortcut::Description::line2(FM::Shortcut::Description::Line2::translate(), "\u2318+C+C"),
         "Press the translate shortcut: \u2318+C+C"},
    };
    // Structured bindings name the two halves of each pair, and the loop compares each case on its
    // own.
    for (const auto& [composed, sentence] : cases) {
        // EXPECT rather than ASSERT keeps going after a mismatch, so one run reports every broken
        // case with both strings printed.
        EXPECT_EQ(composed, sentence);
    }
}

// Checks that arguments land in the right slots, including members that take numbers. The expected
// texts show an integer argument printed as plain decimal digits, with nothing added around it.
TEST(CatalogueAboutToFormality, ArgumentsInPlace) {
    // Selects English for the same reason as in the test above, since each test may run on its own
    // and in any order.
    setPreferredLanguages({"en"});
    // The v2 period title uses two bare %@ slots, which fill in call order: "1 May" goes before
    // the dash and "31 May" after it.
    EXPECT_EQ(S::Documents::History::BillingPeriod::Title::v2("1 May", "31 May"), "Period: 1 May \u2014 31 May");
    // "12 MB" fills %1$@ and the integer 10 fills %2$@. The template has no space before "MB", so
    // the expected text reads "10MB".
    EXPECT_EQ(S::Error::File::Too::Large::For::Free::user("12 MB", 10),
              "Your file is 12 MB, which is larger than the 10MB limit for the free translator.");
    // Here the number comes first: 30 fills %1$@ before " MB", and "PDF" fills %2$@ inside the
    // parentheses.
    EXPECT_EQ(S::Doctrans::Drag::Area::Text::shortSize(30, "PDF"),
              "Drag documents up to 30 MB here to translate them (PDF).");
    // A single bare %@ slot: "4.2" simply follows "Version ".
    EXPECT_EQ(S::About::Version::text("4.2"), "Version 4.2");
    const std::string copyright = S::About::Copyright::text(2024);
    const std::string legalName = "Vorta Translation Systems GmbH";
    // The first and last match of the year coincide only when it occurs at most once. If the year
    // is missing, both are npos and this line still passes, which is why the next line checks that
    // it is found.
    EXPECT_EQ(copyright.find("2024"), copyright.rfind("2024"));
    // Together with the line above, this means the year occurs exactly once.
    EXPECT_NE(copyright.find("2024"), std::string::npos);
    EXPECT_TRUE(copyright.ends_with(legalName)) << copyright;
}

// Some keys are also the start of longer keys, such as "doctrans.glossary" and
// "doctrans.glossary.available". The member for the shorter key then sits beside a namespace whose
// name differs only in the case of its first letter. This test calls both sides of each such pair
// and checks that they give distinct, non-empty texts.
TEST(CatalogueAboutToFormality, KeysThatArePrefixesToo) {
    setPreferredLanguages({"en"});
    // The member and the namespace of the same name, side by side.
    namespace FM = S::FeaturesModal;
    // Left is the member for the shorter key, right is a member inside the namespace of the same
    // name. Members that take arguments get "x" and "y", because only emptiness and inequality are
    // checked here, not wording.
    const std::pair<std::string, std::string> pairs[] = {
        {S::Doctrans::glossary(), S::Doctrans::Glossary::available()},
        {S::Doctrans::Formality::For::Free::Info::text("x"),
         S::Doctrans::Formality::For::Free::Info::Text::proUser()},
        {S::Documents::Error::Translation::freeQuotaReached(),
         S::Documents::Error::Translation::FreeQuotaReached::continueWithPro()},
        {S::Favorites::promote(), S::Favorites::Promote::description()},
        {FM::Document::description("x"), FM::Document::Description::extensions()},
        {FM::Glossary::Description::line1("x"), FM::Glossary::Description::Line1::click()},
        {FM::Glossary::Description::line2("x"), FM::Glossary::Description::Line2::select()},
        {FM::Insert::Description::line1("x"), FM::Insert::Description::Line1::instantInsert()},
        {FM::ScreenCapture::Description::line1("x", "y"), FM::ScreenCapture::Description::Line1::screenCapture()},
        {FM::Shortcut::Description::line2("x", "y"), FM::Shortcut::Description::Line2::translate()},
        {S::Feedback::bug(), S::Feedback::Bug::Message::header()},
        {S::Feedback::compliment(), S::Feedback::Compliment::Message::required()},
        {S::Feedback::consent(), S::Feedback::Consent::tooltip()},
        {S::Feedback::suggestion(), S::Feedback::Suggestion::Message::required()},
    };
    // Each pair is checked on its own, so one failing pair does not hide the others.
    for (const auto& [member, nested] : pairs) {
        // An empty text on either side fails here, apart from the inequality below, so two empty
        // results cannot slip through as merely different.
        EXPECT_FALSE(member.empty());
        EXPECT_FALSE(nested.empty());
        // Distinct texts show that the member and the nested entry resolve to their own keys
        // rather than to one shared text.
        EXPECT_NE(member, nested);
    }
    // "continue" is a C++ keyword, so this member carries a trailing underscore. Its row gives no
    // fixed English text, and this line pins it to "Continue".
    EXPECT_EQ(S::App::continue_(), "Continue");
    // This row likewise gives no fixed English text, so the only requirement here is a non-empty
    // result from the member.
    EXPECT_FALSE(S::Documents::Error::Translation::internal().empty());
}

}  // namespace
}  // namespace vx
