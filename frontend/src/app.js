// Entry of the dialog's script: starts the page with the settings built into it once the document is ready.
import $ from 'jquery';

import DialogPage from './page/DialogPage.js';

// TRUSTED_DOMAIN is replaced by the build; Raven is the error-report client the page installed.
$(() => new DialogPage({ window, trustedDomain: TRUSTED_DOMAIN, reporter: window.Raven }).start());
