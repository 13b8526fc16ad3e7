// The catalogue as a whole: its keys, kinds and placeholders, and reading it from many threads at once.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Assets/LocalizedText.hpp"
#include "Assets/TextFormatter.hpp"
#include "Assets/resource_bundle_accessor.hpp"
#include "AssetsTestSupport.hpp"
#include "CatalogueRows.hpp"
#include "bundle/Languages.hpp"
#include "support/files/TemporaryFolder.hpp"

namespace vx {
namespace {

// Every key of the catalogue, in catalogue order.
const char* const catalogueKeys[] = {
    "app_preferences",
    "app_settings",
    "app_system_settings",
    "back_button",
    "button_text_no",
    "cancel",
    "cmd_c_c",
    "doctrans_error_invalid_glossary",
    "done",
    "error",
    "free_version_footer_text",
    "language_arabic",
    "language_bulgarian",
    "language_chinese",
    "language_chinese_simplified",
    "language_czech",
    "language_danish",
    "language_dutch",
    "language_english",
    "language_english_gb",
    "language_english_us",
    "language_estonian",
    "language_finnish",
    "language_french",
    "language_german",
    "language_greek",
    "language_hungarian",
    "language_indonesian",
    "language_italian",
    "language_japanese",
    "language_korean",
    "language_latvian",
    "language_lithunian",
    "language_norwegian",
    "language_polish",
    "language_portuguese",
    "language_portuguese_br",
    "language_portuguese_pt",
    "language_romanian",
    "language_russian",
    "language_selection_screen_detected_automatically",
    "language_slovak",
    "language_slovene",
    "language_spanish",
    "language_swedish",
    "language_turkish",
    "language_ukrainian",
    "login_sso_button_title",
    "login_sso_error_message_domain",
    "login_sso_error_message_generic",
    "login_sso_separator",
    "login_sso_subdomain_placeholder",
    "login_sso_subdomain_title",
    "login_sso_usermigration_description",
    "loginscreen_session_expired",
    "next",
    "NSDocumentsFolderUsageDescription",
    "onboarding_pro_learn_more",
    "retry",
    "shift_CMD_2",
    "shift_CMD_c_c",
    "try_vorta_pro",
    "try_vorta_pro_button_text",
    "unknown_error",
    "vorta_pro",
    "about.copyright.text",
    "about.licenseInformation.button",
    "about.version.text",
    "accessibility.explaining.view.title",
    "accessibility.explaining.view.accessibility.label",
    "accessibility.explaining.view.unlock.text",
    "accountInfo.enablePennik",
    "accountInfo.vortaTranslator",
    "accountInfo.promotion.pennik",
    "accountInfo.promotion.plans",
    "accountInfo.promotion.textTranslation",
    "accountInfo.promotion.unlock",
    "app.aboutApp",
    "app.continue",
    "app.dataPrivacy",
    "app.loginToVorta",
    "app.moreApps",
    "app.ok",
    "app.pennikPro",
    "app.sendFeedback",
    "app.shareVorta",
    "app.shareWithFriends",
    "app.signUp",
    "app.survey",
    "app.upgradePlan",
    "app.upgradeToPennikPro",
    "app.upgradeToPro",
    "app.mobile.apps.promotion",
    "app.saved.translations",
    "app.try.plan.for.free",
    "barMenu.title",
    "barMenu.about.item",
    "barMenu.featuresModal.item",
    "barMenu.feedback.item",
    "barMenu.preferences.item",
    "barMenu.privacy.item",
    "barMenu.support.item",
    "blacklist.explanation.title",
    "blacklist.openPanel.message",
    "blacklist.viewController.title",
    "detect.language",
    "doctrans.glossary",
    "doctrans.options",
    "doctrans.all.languages",
    "doctrans.drag.and.drop.more.files.hint",
    "doctrans.drag.area.text.shortSize",
    "doctrans.error.file.too.big",
    "doctrans.fileTooLarge.generic.description",
    "doctrans.fileTooLarge.generic.limit2",
    "doctrans.fileTooLarge.generic.limit3",
    "doctrans.fileTooLarge.generic.title",
    "doctrans.fileTooLarge.generic.pro.description",
    "doctrans.fileTooLarge.generic.pro.footer",
    "doctrans.fileTooLarge.generic.pro.gotIt",
    "doctrans.fileTooLarge.generic.pro.learnMore",
    "doctrans.fileTooLarge.generic.pro.limit1",
    "doctrans.fileTooLarge.generic.pro.limit2",
    "doctrans.fileTooLarge.generic.pro.title",
    "doctrans.fileTooLarge.pdf.title",
    "doctrans.fileTooLarge.pdf.free.description",
    "doctrans.fileTooLarge.pdf.free.extractText",
    "doctrans.fileTooLarge.pdf.free.subscribe",
    "doctrans.fileTooLarge.pdf.pro.description",
    "doctrans.formality.noKoJaFormality",
    "doctrans.formality.for.free.info.header",
    "doctrans.formality.for.free.info.text",
    "doctrans.formality.for.free.info.text.proUser",
    "doctrans.formality.for.free.pro.banner",
    "doctrans.glossary.available",
    "doctrans.glossary.caption",
    "doctrans.glossary.edit.hint",
    "doctrans.glossary.not.available",
    "doctrans.glossary.pro.hint",
    "doctrans.glossary.try.pro",
    "doctrans.no.glossary",
    "doctrans.pdf.privacy.description",
    "doctrans.pdf.privacy.title",
    "doctrans.pdf.saved.fail",
    "doctrans.plans.anonymous.title",
    "doctrans.plans.kelvo.title",
    "doctrans.plans.morrin.title",
    "doctrans.plans.zentra.title",
    "doctrans.recently.used",
    "doctrans.select.glossary",
    "doctrans.translation.tone",
    "documents.dragArea.openFinder.button",
    "documents.error.client.cancelationFailed",
    "documents.error.client.downloadFailed",
    "documents.error.client.fileSizeIsTooBig",
    "documents.error.client.fileSizeZero",
    "documents.error.client.moveFailed",
    "documents.error.client.noPermissions",
    "documents.error.client.permissionDenied",
    "documents.error.client.serverError",
    "documents.error.client.uploadFailed",
    "documents.error.fileType.proOnly",
    "documents.error.translation.documentNotFound",
    "documents.error.translation.failedToOpen",
    "documents.error.translation.freeQuotaReached",
    "documents.error.translation.freeUserResourceExhausted",
    "documents.error.translation.internal",
    "documents.error.translation.languageIsNotSupported",
    "documents.error.translation.languagesAreEqual",
    "documents.error.translation.pdfEncrypted",
    "documents.error.translation.tooLargeParagraph",
    "documents.error.translation.tooManyErrorsInDocument",
    "documents.error.translation.unknown",
    "documents.error.translation.unsupportedEncoding",
    "documents.error.translation.freeQuotaReached.continueWithPro",
    "documents.error.translation.tooManyCharacters.free",
    "documents.error.translation.tooManyCharacters.link",
    "documents.error.translation.tooManyCharacters.pro",
    "documents.fileSubsetSelection.subtitle",
    "documents.fileSubsetSelection.title",
    "documents.fileSubsetSelection.translate.button",
    "documents.history.title",
    "documents.history.billingPeriod.documentsAvailable.text",
    "documents.history.billingPeriod.documentsAvailableTeam.text",
    "documents.history.billingPeriod.title.v2",
    "documents.history.cancelUpload.button",
    "documents.history.delete.button",
    "documents.history.openFile.button",
    "documents.history.retryUpload.button",
    "documents.languageSelection.detectedLanguage",
    "documents.languageSelection.from",
    "documents.languageSelection.translate",
    "documents.languageSelection.translateFrom",
    "documents.languageSelection.translateTo",
    "documents.onboarding.drag_and_drop",
    "documents.onboarding.drag_and_drop_or_right_click",
    "documents.onboarding.enable_finder_extension",
    "documents.onboarding.getting_started",
    "documents.onboarding.right_click_file",
    "documents.onboarding.translate_multiple_files",
    "documents.onboarding.translate_whole_files_free",
    "documents.onboarding.translate_whole_files_pro",
    "documents.proBanner.upgrade.button",
    "documents.proBanner.upgrade.text",
    "documents.proBanner.upgrade.title",
    "documents.proUpgradeIncentive.first.text",
    "documents.proUpgradeIncentive.second.text",
    "documents.saveFileDialog.always",
    "documents.startTranslation.button",
    "documents.warning.client.movedToFallbackFolder",
    "documents.window.title",
    "error.account.login.generic",
    "error.account.login.keychainHandling.description",
    "error.file.too.large.for.free.user",
    "favorites.promote",
    "favorites.save",
    "favorites.promote.description",
    "featuresModal.document.description",
    "featuresModal.document.item",
    "featuresModal.document.title",
    "featuresModal.document.description.extensions",
    "featuresModal.document.description.line1",
    "featuresModal.document.description.line2",
    "featuresModal.document.description.line3",
    "featuresModal.formality.proUser",
    "featuresModal.formality.title",
    "featuresModal.glossary.item",
    "featuresModal.glossary.title",
    "featuresModal.glossary.description.line1",
    "featuresModal.glossary.description.line2",
    "featuresModal.glossary.description.top",
    "featuresModal.glossary.description.line1.click",
    "featuresModal.glossary.description.line2.select",
    "featuresModal.insert.item",
    "featuresModal.insert.title",
    "featuresModal.insert.description.line1",
    "featuresModal.insert.description.line2",
    "featuresModal.insert.description.top",
    "featuresModal.insert.description.line1.instantInsert",
    "featuresModal.instantReplace.item",
    "featuresModal.instantReplace.title",
    "featuresModal.instantReplace.description.line1",
    "featuresModal.instantReplace.description.line2",
    "featuresModal.instantReplace.description.line3",
    "featuresModal.instantReplace.description.line4",
    "featuresModal.instantReplace.description.top1",
    "featuresModal.instantReplace.description.top2",
    "featuresModal.makeItYours.description",
    "featuresModal.makeItYours.title",
    "featuresModal.permission.description",
    "featuresModal.permission.title",
    "featuresModal.screenCapture.item",
    "featuresModal.screenCapture.title",
    "featuresModal.screenCapture.description.line1",
    "featuresModal.screenCapture.description.line2",
    "featuresModal.screenCapture.description.line3",
    "featuresModal.screenCapture.description.top",
    "featuresModal.screenCapture.description.line1.screenCapture",
    "featuresModal.shortcut.item",
    "featuresModal.shortcut.title",
    "featuresModal.shortcut.description.line1",
    "featuresModal.shortcut.description.line2",
    "featuresModal.shortcut.description.line3",
    "featuresModal.shortcut.description.top",
    "featuresModal.shortcut.description.line2.translate",
    "featuresModal.sidebar.title",
    "feedback.account",
    "feedback.bug",
    "feedback.compliment",
    "feedback.consent",
    "feedback.send",
    "feedback.submit",
    "feedback.suggestion",
    "feedback.thankYou",
    "feedback.title",
    "feedback.bug.message.header",
    "feedback.bug.message.line1",
    "feedback.bug.message.line2",
    "feedback.compliment.message.required",
    "feedback.consent.tooltip",
    "feedback.message.required",
    "feedback.select.topic.required",
    "feedback.suggestion.message.required",
    "feedback.topic.question",
    "finder.contextMenu.translateWithVorta",
    "formality.automatic",
    "formality.formal",
    "formality.formalInformal",
    "formality.informal",
    "formality.plain",
    "formality.polite",
    "formality.politePlain",
    "generalPreferences.title",
    "generalPreferences.appQuit.title",
    "generalPreferences.appQuit.option.ask",
    "generalPreferences.appQuit.option.keepRunning",
    "generalPreferences.appQuit.option.quit",
    "generalPreferences.appVersion.title",
    "generalPreferences.autostart.button",
    "generalPreferences.autostart.title",
    "generalPreferences.checkForUpdate.button",
    "generalPreferences.checkForUpdate.noUpdatesAvailable",
    "generalPreferences.deactivateVorta.title",
    "generalPreferences.documents.downloadLocation.askEach",
    "generalPreferences.documents.downloadLocation.caption",
    "generalPreferences.documents.downloadLocation.select",
    "generalPreferences.documents.finderExtension.button",
    "generalPreferences.documents.finderExtension.title",
    "generalPreferences.keyboardShortcut.title",
    "generalPreferences.keyboardShortcut.alreadyTaken.text",
    "generalPreferences.keyboardShortcut.defineShortcutAlert.text",
    "generalPreferences.keyboardShortcut.defineShortcutAlert.cancelButton.title",
    "generalPreferences.keyboardShortcut.defineShortcutAlert.revertButton.title",
    "generalPreferences.keyboardShortcut.toolTip.text",
    "generalPreferences.keyboardShortcut.toolTipShortcutNotSet.text",
    "generalPreferences.keyboardShortcut.undoRedo.title",
    "generalPreferences.keyboardShortcut.voiceOverBegin.title",
    "generalPreferences.keyboardShortcut.voiceOverHelp.text",
    "generalPreferences.keyboardShortcut.voiceOverRecorded.title",
    "generalPreferences.keyboardShortcut.voiceOverRoleDescription.text",
    "generalPreferences.keyboardShortcutOneTime.button",
    "generalPreferences.keyboardShortcutOneTime.help.bullet1",
    "generalPreferences.keyboardShortcutOneTime.help.bullet2",
    "generalPreferences.keyboardShortcutOneTime.help.title",
    "generalPreferences.keyboardShortcutOneTimeExplanation.text",
    "generalPreferences.keyboardShortcutTwoTimes.button",
    "generalPreferences.showOnboarding.title",
    "generalPreferences.snapshotShortcut.title",
    "generalPreferences.snapshotShortcut.help.languages.text",
    "generalPreferences.startOnboarding.button",
    "imageTranslation.header",
    "imageTranslation.tabTitle",
    "imageTranslation.translatingProcess",
    "imageTranslation.uploadButton",
    "imageTranslation.captureScreen.button",
    "imageTranslation.captureScreen.howItWorks",
    "imageTranslation.error.description",
    "imageTranslation.error.title",
    "imageTranslation.error.description.bold",
    "imageTranslation.loading.translatingTextFrom",
    "imageTranslation.nudge.shortcutActivation",
    "imageTranslation.nudge.title",
    "imageTranslation.nudge.shortcutActivation.settings",
    "language.indonesian.notification",
    "language.turkish.notification",
    "login.dialog.email",
    "login.dialog.forgotPassword",
    "login.dialog.password",
    "login.dialog.error.mandatoryField",
    "login.dialog.login.button",
    "login.signup.title",
    "login.signup.tryFreeAccount",
    "login.sso.trouble.helpcenter",
    "login.sso.trouble.link",
    "loginWall.alreadyAnAccount",
    "loginWall.logIn",
    "loginWall.signUpButton",
    "loginWall.title",
    "loginWall.confirmClose.closeAppButton",
    "loginWall.confirmClose.description",
    "loginWall.confirmClose.goBackButton",
    "loginWall.confirmClose.title",
    "loginWall.description.header",
    "loginWall.description.line1",
    "loginWall.description.line2",
    "loginWall.description.line3",
    "loginWall.description.line1.bold",
    "loginWall.description.line2.bold",
    "loginWall.description.line3.bold",
    "main.window.tab.favorites",
    "main.window.tab.history",
    "main.window.tab.pennik",
    "main.window.tab.saved",
    "main.window.tab.doc.trans.files.simple",
    "main.window.tab.doc.trans.files.simple.short",
    "main.window.tab.pennik.short",
    "mainMenu.images",
    "mainMenu.pennik",
    "mainWindow.tabBar.document.long.title",
    "mainWindow.tabBar.document.short.title",
    "mainWindow.tabBar.images.tooltip",
    "mainWindow.tabBar.pennik.tooltip",
    "mainWindow.tabBar.translator.long.title",
    "mainWindow.tabBar.translator.short.title",
    "mainWindow.titleBar.account.button",
    "mainWindow.titleBar.logout.button",
    "mainWindow.titleBar.tryPro.short.button",
    "menu.edit.pasteAndMatchStyle",
    "menu.edit.title",
    "menu.edit.copy.item",
    "menu.edit.cut.item",
    "menu.edit.delete.item",
    "menu.edit.paste.item",
    "menu.edit.redo.item",
    "menu.edit.selectAll.item",
    "menu.edit.undo.item",
    "menu.help.title",
    "menu.help.exportLogFile.item",
    "menu.statusbar.captureTextOnScreen",
    "menu.view.title",
    "menu.view.enter.fullscreen.item",
    "menu.view.exit.fullscreen.item",
    "menu.vorta.title",
    "menu.vorta.hideOthers.item",
    "menu.vorta.hideVorta.item",
    "menu.vorta.preferences.item",
    "menu.vorta.quit.item",
    "menu.vorta.showAll.item",
    "menu.window.title",
    "menu.window.bringAllToFront.item",
    "menu.window.close.item",
    "menu.window.minimize.item",
    "menu.window.zoom.item",
    "mobile.translator.button.translate",
    "mobile.translator.button.try.again",
    "notification.translate",
    "ocr.pdf.process",
    "ocr.screen.capture.process",
    "onboarding.description",
    "onboarding.promotion",
    "onboarding.signUpForFree",
    "onboarding.title",
    "onboarding.welcome",
    "onboarding.description.highlight",
    "onboarding.doctrans.translate.whole.files.pro.pdf",
    "onboarding.finish.button",
    "onboarding.login.claim",
    "onboarding.login.successMessage",
    "onboarding.login.vortaPro",
    "onboarding.login.login.button",
    "onboarding.login.privacyPolicy.link",
    "onboarding.login.privacyPolicy.text",
    "onboarding.login.skip.button",
    "onboarding.moreInformation.short.text",
    "onboarding.no.pro.account.question",
    "onboarding.tutorial.title",
    "onboarding.tutorial.explain.documents",
    "onboarding.tutorial.explain.ocr",
    "onboarding.tutorial.explain.shortcut",
    "onboarding.tutorial.explain.shortcut.short",
    "onboarding.tutorial.start.button",
    "pdf.translate.savePreference",
    "pdf.translate.select.extractText",
    "pdf.translate.select.options",
    "pdf.translate.select.title",
    "pdf.translate.select.translateFile",
    "pdf.translate.select.extractText.button",
    "pdf.translate.select.translateFile.button",
    "pdf.translate.settings.alwaysAsk",
    "pdf.translate.settings.alwaysExtractText",
    "pdf.translate.settings.alwaysTranslateFile",
    "pdf.translate.settings.mac.title",
    "proBanner.loggedIn",
    "proBanner.loggedIn.bold",
    "quickTranslate.copy",
    "quickTranslate.editInApp",
    "quickTranslate.replace",
    "quickTranslate.selectLanguage",
    "quickTranslate.textTooLong",
    "quickTranslate.copy.tooltip",
    "quickTranslate.editInApp.tooltip",
    "quickTranslate.error.openInApp",
    "quickTranslate.error.title",
    "quickTranslate.error.tryAgain",
    "quickTranslate.error.generic.description",
    "quickTranslate.nudge.description.part1",
    "quickTranslate.nudge.description.part2",
    "quickTranslate.replace.notEditable",
    "quickTranslate.replace.tooltip",
    "quitApp.dialog.checkbox",
    "quitApp.dialog.info",
    "quitApp.dialog.title",
    "quitApp.dialog.quit.button",
    "quitApp.dialog.runInBackground.button",
    "replaceTextInPlace.chooseLanguage",
    "replaceTextInPlace.error",
    "replaceTextInPlace.tooManyCharacters",
    "replaceTextInPlace.translateInto",
    "replaceTextInPlace.viewTranslation",
    "replaceTextInPlace.paste.error",
    "replaceTextInPlace.settings.description",
    "replaceTextInPlace.settings.tooltip",
    "saved.translations.delete",
    "saved.translations.error",
    "saved.translations.saveForReuse",
    "saved.translations.title",
    "saved.translations.delete.all",
    "saved.translations.delete.question",
    "saved.translations.delete.undone",
    "saved.translations.delete.all.question",
    "saved.translations.errors.delete",
    "saved.translations.errors.loadAll",
    "saved.translations.errors.save",
    "saved.translations.storage.full",
    "saved.translations.storage.full.description",
    "selfIdentify.bestGuess",
    "selfIdentify.multipleChoice",
    "selfIdentify.howManyPeople.answer1",
    "selfIdentify.howManyPeople.answer2",
    "selfIdentify.howManyPeople.answer3",
    "selfIdentify.howManyPeople.answer4",
    "selfIdentify.howManyPeople.answer5",
    "selfIdentify.howManyPeople.question",
    "selfIdentify.mainReason.answer1",
    "selfIdentify.mainReason.answer2",
    "selfIdentify.mainReason.answer3",
    "selfIdentify.mainReason.question",
    "selfIdentify.primaryUse.answer1",
    "selfIdentify.primaryUse.answer2",
    "selfIdentify.primaryUse.answer3",
    "selfIdentify.primaryUse.answer4",
    "selfIdentify.primaryUse.answer5",
    "selfIdentify.primaryUse.question",
    "settings.shortcut.use",
    "settings.shortcut.use.app",
    "settings.shortcut.use.quickTranslate",
    "settings.translationHistory.disabled",
    "settings.translationHistory.enabled",
    "settings.translationHistory.title",
    "settings.translationHistory.activate.tooltip",
    "sidebar.languages",
    "sidebar.delete.hint.all",
    "sidebar.delete.hint.item",
    "sidebar.favorites.nudge",
    "sidebar.favorites.delete.all",
    "sidebar.favorites.delete.item",
    "sidebar.favorites.delete.all.button",
    "sidebar.favorites.inactive.description",
    "sidebar.favorites.noItems.description",
    "sidebar.favorites.noItems.title",
    "sidebar.history.nudge",
    "sidebar.history.saveDuration",
    "sidebar.history.delete.all",
    "sidebar.history.delete.item",
    "sidebar.history.delete.all.button",
    "sidebar.history.enable.button",
    "sidebar.history.favoritesPromo.description",
    "sidebar.history.favoritesPromo.notNow",
    "sidebar.history.favoritesPromo.title",
    "sidebar.history.noItems.title",
    "sidebar.history.nudge.bold1",
    "sidebar.history.nudge.bold2",
    "sidebar.history.nudge.proUser",
    "sidebar.history.nudge.proUser.bold",
    "sidebar.history.promo.description1",
    "sidebar.history.promo.description2",
    "sidebar.history.promo.helpCenter",
    "sidebar.history.promo.settings",
    "sidebar.history.promo.title",
    "sidebar.history.promo.description1.bold",
    "sidebar.history.promo.description2.bold",
    "sidebar.history.promo.helpCenter.link",
    "sidebar.history.promo.settings.link",
    "signUp.successPage.description",
    "signUp.successPage.title",
    "signUp.successPage.description.bold1",
    "signUp.successPage.description.bold2",
    "survey.desktop.baloon.button",
    "survey.desktop.baloon.description",
    "tabPromotion.dataSecurity",
    "tabPromotion.freeVersion",
    "tabPromotion.useFreeTranslator",
    "tabPromotion.usePennik",
    "timespan.justNow",
    "timespan.day.more",
    "timespan.day.one",
    "timespan.hour.more",
    "timespan.hour.one",
    "timespan.minute.more",
    "timespan.minute.one",
    "timespan.week.more",
    "timespan.week.one",
    "tipPermission.header.start",
    "tipPermission.instructions.button",
    "tipPermission.instructions.line1",
    "tipPermission.instructions.line3",
    "tipPermission.instructions.button.preVentura",
    "tipPermission.instructions.line2.bottom",
    "tipPermission.instructions.line2.top",
    "tipPermission.instructions.line2.bottom.accessibility",
    "tipPermission.instructions.line2.bottom.preVentura",
    "tipPermission.instructions.line3.number",
    "titlebar.badge.tooltip.pro",
    "titlebar.badge.tooltip.free.bold",
    "titlebar.badge.tooltip.free.default",
    "translationHistory.clear",
    "translationHistory.into",
    "translationHistory.disabled.description",
    "translationHistory.disabled.title",
    "translationHistory.empty.description",
    "translationHistory.empty.title",
    "translationHistory.entry.text.length",
    "translationHistory.footer.short",
    "translationHistory.footer.try",
    "translationHistory.optIn.disable",
    "translationHistory.optIn.enable",
    "translationHistory.optIn.knowMore",
    "translationHistory.optIn.question",
    "translationHistory.optIn.title",
    "translationHistory.optIn.description.line1",
    "translationHistory.optIn.description.line2",
    "translationHistory.optIn.description.line3",
    "translationHistory.optIn.description.line1.bold",
    "translationHistory.optIn.description.line2.bold",
    "translationHistory.optIn.description.line3.bold",
    "translator.accessibility.cancel",
    "translator.accessibility.explaining.stepOne",
    "translator.accessibility.explaining.stepThree",
    "translator.accessibility.explaining.stepTwo",
    "translator.accessibility.explaining.title",
    "translator.accessibility.reason.customShortcut.subtitle",
    "translator.accessibility.reason.customShortcut.title",
    "translator.accessibility.reason.insert.getStarted",
    "translator.accessibility.reason.insert.grantPermission",
    "translator.accessibility.reason.insert.open",
    "translator.accessibility.reason.insert.subtitle",
    "translator.accessibility.reason.insert.title",
    "translator.accessibility.reason.insert.open.securityAndPrivacy.button",
    "translator.accessibility.reason.insert.subtitle.new",
    "translator.accessibility.reason.insert.subtitle.new.emphasized",
    "translator.noInterentConnection.label",
    "translator.screenCapture.permission.onboarding.grantPermission",
    "translator.screenCapture.permission.onboarding.screenRecording",
    "translator.screenCapture.permission.onboarding.title",
    "translator.screenCapture.permission.onboarding.title.emphasized",
    "translator.window.title",
    "try.pro.for.free",
    "try.pro.for.free.short",
    "try.vorta.pro.short",
    "updateView.newVersionFound.text",
    "updateView.restart.button",
    "updateView.skip.button",
    "upgrade.to.translate.larger.files",
    "voice.usageDescription",
};

// The number of arguments a text takes: the fewest the formatter accepts it with.
std::size_t arity(const std::string& text) {
    // Tries 0 through 9 arguments, each "x", and returns the first count for which formatText
    // returns a value. If the formatter rejects a text holding %1$@ and %2$@ with zero or one
    // argument and accepts it with two, the loop returns 2.
    for (std::size_t count = 0; count <= 9; ++count) {
        if (formatText(text, std::vector<std::string>(count, "x")).has_value()) {
            return count;
        }
    }
    // After ten failed tries the failure is recorded without stopping the test, and 0 is returned.
    // The caller then files such a text among those that take no arguments, so the arity counts
    // can also be off.
    ADD_FAILURE() << "no number of arguments fits " << text;
    return 0;
}

// Counts non-overlapping matches: each search resumes just past the previous one, so "%1$@ %1$@"
// holds "%1$@" twice. "%1$@" does not contain "%@" as a substring, so counting the bare form never
// picks up the numbered ones.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Reads the English table from the built resource bundle and checks it in one pass: the key list
// and its order against catalogueKeys, the total, how many texts take zero to three arguments, how
// often each placeholder form appears, and how many dotted prefixes and first components the keys
// produce.
TEST(CatalogueComplete, TheBuiltEnglishTable) {
    // ordered_json keeps the file's key order, which the whole-list comparison with catalogueKeys
    // depends on. The plain json type stores keys in a sorted map, and that order would make the
    // check fail.
    const nlohmann::ordered_json table = nlohmann::ordered_json::parse(
        test::readText(resourceBundle().bundlePath() / "en.lproj" / "Localizable.json"));
    std::vector<std::string> keys;
    // byArity[n] counts the texts whose fewest accepted arguments is n.
    std::array<std::size_t, 4> byArity{};
    // Total occurrences of each placeholder form across all texts, not the number of texts that
    // use it.
    std::map<std::string, std::size_t> placeholders;
    // Seeded with Strings, the namespace of keys without a dot. The loop below adds only prefixes
    // that end at a dot, so Strings would otherwise be missing from the expected count.
    std::set<std::string> namespaces = {"Strings"};
    // Holds only the part before the first dot, and only for dotted keys.
    std::set<std::string> topLevel;
    for (const auto& [key, value] : table.items()) {
        keys.push_back(key);
        // get<std::string> throws when a value is not a string, and that fails the test. An empty
        // string passes this line and is caught by the next.
        const std::string text = value.get<std::string>();
        EXPECT_FALSE(text.empty()) << key;
        const std::size_t count = arity(text);
        // byArity has slots for zero to three arguments. A text that takes four or more stops the
        // test here before it can index past the array.
        ASSERT_LT(count, byArity.size()) << key;
        ++byArity[count];
        // Each form is counted separately. None of the four contains another, so each placeholder
        // in a text is counted under exactly one form.
        for (const char* placeholder : {"%@", "%1$@", "%2$@", "%3$@"}) {
            placeholders[placeholder] += occurrences(text, placeholder);
        }
        for (std::size_t dot = key.find('.'); dot != std::string::npos; dot = key.find('.', dot + 1)) {
            namespaces.insert(key.substr(0, dot));
        }
        if (key.find('.') != std::string::npos) {
            topLevel.insert(key.substr(0, key.find('.')));
        }
    }
    // The key list is compared as a whole, so a missing, extra, renamed or reordered key fails
    // this check even when the total below still matches.
    EXPECT_EQ(keys, std::vector<std::string>(std::begin(catalogueKeys), std::end(catalogueKeys)));
    EXPECT_EQ(keys.size(), 633u);
    // The four counts sum to 557 + 61 + 13 + 2 = 633, matching the key total, so every text takes
    // at most three arguments.
    EXPECT_EQ(byArity, (std::array<std::size_t, 4>{557, 61, 13, 2}));
    // These are occurrence counts, so a text that repeats a placeholder adds one for each
    // repetition.
    EXPECT_EQ(placeholders, (std::map<std::string, std::size_t>{{"%1$@", 62}, {"%@", 17}, {"%2$@", 12}, {"%3$@", 2}}));
    // The count includes Strings plus every distinct prefix that ends at a dot, collected across
    // all keys.
    EXPECT_EQ(namespaces.size(), 414u);
    // Every first component is also in namespaces, so these 49 are a subset of the 414.
    EXPECT_EQ(topLevel.size(), 49u);
}

// The namespace a key's text belongs to: its first component, or Strings for a key without a dot.
std::string namespaceOf(const std::string& key) {
    const std::size_t dot = key.find('.');
    return dot == std::string::npos ? "Strings" : key.substr(0, dot);
}

// Apostrophe counts by form, kept either for one text or summed over a namespace.
struct Apostrophes {
    std::size_t typewriter = 0;   // '
    std::size_t typographic = 0;  // U+2019
};

Apostrophes apostrophes(const std::string& text) {
    return {occurrences(text, "'"), occurrences(text, "\u2019")};
}

// One voice: where a namespace's given texts use apostrophes, each text we wrote there uses the form most of
// theirs use (a tie counts as typographic); in a namespace whose given texts have none, ours agree among
// themselves. The given texts are the rows that carry their English text.
TEST(CatalogueComplete, OurTextsUseTheApostropheOfTheirNamespace) {
    setPreferredLanguages({"en"});
    // given sums the apostrophes of rows that carry their English text, and oursByNamespace sums
    // those of the rest. Both are keyed by namespaceOf.
    std::map<std::string, Apostrophes> given;
    std::map<std::string, Apostrophes> oursByNamespace;
    // Only the texts without a given English row are kept for checking; the given texts only set
    // the style.
    std::vector<std::pair<std::string, std::string>> ours;  // key, text
    // The three parts are walked in turn; together the next test expects them to hold 633 rows.
    for (std::span<const test::CatalogueRow> part : {test::topLevelAndTimespanToVoiceRows(), test::aboutToFormalityRows(),
                                                      test::generalPreferencesToTabPromotionRows()}) {
        for (const test::CatalogueRow& row : part) {
            // The text is read from the catalogue rather than taken from row.english, so for given
            // rows the shipped text sets the namespace's style.
            const std::string text = localized(row.key, "en");
            const Apostrophes counted = apostrophes(text);
            // A non-null english pointer sends the counts to given, a null one to oursByNamespace.
            // operator[] creates a zeroed entry the first time a namespace appears.
            Apostrophes& sum = (row.english != nullptr ? given : oursByNamespace)[namespaceOf(row.key)];
            sum.typewriter += counted.typewriter;
            sum.typographic += counted.typographic;
            // Our texts are recorded for the second pass, which checks each one against the style
            // of its namespace.
            if (row.english == nullptr) {
                ours.emplace_back(row.key, text);
            }
        }
    }
    // 291 rows carry their English text, leaving 633 - 291 = 342 of ours. If that split changes,
    // the test stops before any style is judged.
    ASSERT_EQ(ours.size(), 633u - 291u);
    for (const auto& [key, text] : ours) {
        const Apostrophes counted = apostrophes(text);
        // A text with no apostrophe of either form has nothing to agree with and is skipped.
        if (counted.typewriter + counted.typographic == 0) {
            continue;
        }
        // operator[] yields zero counts for a namespace with no given rows, and such a namespace
        // takes the fallback below.
        const Apostrophes& theirs = given[namespaceOf(key)];
        // Given texts set the style when they use any apostrophe. Otherwise our own texts in the
        // namespace do, and since these sums include this text, its own apostrophes count in that
        // vote.
        const Apostrophes& style = theirs.typewriter + theirs.typographic > 0 ? theirs : oursByNamespace[namespaceOf(key)];
        // Ties go to the typographic form: 2 typewriter against 2 typographic gives typographic,
        // while 3 against 2 gives typewriter.
        const bool typographic = style.typographic >= style.typewriter;
        // Expects none of the other form in the text: with typographic chosen, any typewriter
        // apostrophe fails. The message compares addresses to tell whether given texts or our own
        // texts set the style.
        EXPECT_EQ(typographic ? counted.typewriter : counted.typographic, 0u)
            << key << ": \"" << text << "\" should write " << (typographic ? "\u2019" : "'") << " as "
            << namespaceOf(key) << (&style == &theirs ? "'s given texts do" : "'s other texts do");
    }
}

// Every member of the rows once, with "x" for each argument.
std::vector<std::string> readAll(const std::vector<test::CatalogueRow>& rows) {
    std::vector<std::string> texts;
    // Reserved up front, since exactly one text is appended per row.
    texts.reserve(rows.size());
    for (const test::CatalogueRow& row : rows) {
        // readWith is given "x", so texts that take arguments come back filled in the same way on
        // every call, and the results can be compared across threads.
        texts.push_back(test::readWith(row, "x"));
    }
    return texts;
}

// Reads every row on eight threads released together, then checks that each thread's texts, in row
// order, match a single read done afterwards on this thread.
TEST(CatalogueComplete, EightThreadsReadWhatOneReads) {
    setPreferredLanguages({"en"});
    std::vector<test::CatalogueRow> rows;
    for (std::span<const test::CatalogueRow> part : {test::topLevelAndTimespanToVoiceRows(), test::aboutToFormalityRows(),
                                                      test::generalPreferencesToTabPromotionRows()}) {
        // Concatenated in part order, so row order matches across every readAll call below.
        rows.insert(rows.end(), part.begin(), part.end());
    }
    // One slot per thread, sized before any thread starts. Each thread writes only its own
    // element, and the vector never reallocates during the run.
    std::vector<std::vector<std::string>> read(8);
    std::vector<std::function<void()>> work;
    for (std::size_t index = 0; index < read.size(); ++index) {
        // index is captured by value, so each lambda keeps its own slot. rows and read are
        // captured by reference and live until this test returns.
        work.push_back([&, index] { read[index] = readAll(rows); });
    }
    // Checked after the work is built but before it runs, so a wrong row count stops the test
    // without starting any thread.
    ASSERT_EQ(rows.size(), 633u);
    // Returns only after runWithin does. Every thread waits at the barrier until all eight are
    // running, so their reads overlap.
    test::runTogether(work);
    // The reference read is done on this thread alone, after runTogether has returned.
    const std::vector<std::string> alone = readAll(rows);
    for (const std::vector<std::string>& texts : read) {
        // Whole vectors are compared, so any thread that read a wrong, missing or reordered text
        // fails.
        EXPECT_EQ(texts, alone);
    }
}

}  // namespace
}  // namespace vx
