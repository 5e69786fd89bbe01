// ProxyDialogApp: the dialog's state model, from the host's request through both proxies to Done or Error.
import $ from 'jquery';
import _ from 'underscore';
import Backbone from 'backbone';

import { APIVERSION_REQUEST } from '../apiversion_request.js';
import { DIAGNOSIS_HEADER, diagnosisLines, serviceFacts } from './diagnosis.js';

// ---------------------------------------------------------------------------------------
// Fixed values

// The service's own time limit for GET /version; the dialog's timer runs beside it.
const VERSION_CHECK_TIMEOUT_MS = 3000;

// Both calls of the service read JSON and nothing else. jQuery would turn a call whose
// address holds "??" into a script load from that address, which would run with the page's
// own origin; the page admits only a bare origin as api_url, and jsonp: false keeps any
// address a plain address all the same.
const SERVICE_CALL = { dataType: 'json', jsonp: false };

// The flags that name an error code, weakest first: a later flag that is set wins, and any
// set flag wins over the error text.
const ERROR_CODE_FLAGS = [
  'versionCheckFailReason',
  'terminalCheckFailReason',
  'status400',
  'status520',
  'status521',
  'status522',
  'status523',
  'status524',
  'status525',
  'status405',
  'statusNoXml',
  'callerGone',
];

const UNKNOWN_ERROR = 'Unbekannter Fehler';

// The code for a set of attributes: the error text, replaced by every set flag in turn.
function errorCodeOf(attributes) {
  return _.reduce(ERROR_CODE_FLAGS, (code, flag) => (attributes[flag] ? flag : code),
    attributes.errorText || UNKNOWN_ERROR);
}

// ---------------------------------------------------------------------------------------
// The model

const ProxyDialogApp = Backbone.Model.extend({
  defaults: () => ({
    xml: null,
    requiresCard: false,
    cardType: false,
    api_url: null,
    page_port: null,
    popup: false,
    state: 'Init',
    response: null,
    server_info: null,
    service_facts: null,
    hrsproxy_version: null,
    active: false,
    progress: 0,
    errorText: null,
    error_time: null,
    versionCheckFailReason: false,
    terminalCheckFailReason: false,
    status400: false,
    status405: false,
    status520: false,
    status521: false,
    status522: false,
    status523: false,
    status524: false,
    status525: false,
    statusNoXml: false,
    // The host's window was gone when the dialog was about to send its request.
    callerGone: false,
    // The origin of a message that the dialog refused, or false.
    untrustedOrigin: false,
    // False when the host keeps the window open after the answer, so the dialog does not
    // promise that it closes.
    closeWhenDone: true,
  }),

  // Keeps the error-report client and the test for the host's presence (`callerPresent`,
  // true when absent), and builds the entry table, bound once so that every transition
  // dispatches through the same functions.
  initialize(attributes, options) {
    this.reporter = options && options.reporter;
    this.callerPresent = (options && options.callerPresent) || (() => true);
    this.stateEntries = _.mapObject({
      WaitXML: this.state_WaitXML,
      TestSelvanoProxy: this.state_TestSelvanoProxy,
      TestHRSProxy: this.state_TestHRSProxy,
      CheckHRSProxyVersion: this.state_CheckHRSProxyVersion,
      ConfirmCard: this.state_ConfirmCard,
      SendRequest: this.state_SendRequest,
      Done: this.state_Done,
      Error: this.state_Error,
    }, (entry) => entry.bind(this));
  },

  // ---------------------------------------------------------------------------------------
  // Operations used by the page

  // The only way to change state; Error is final, so every later call is refused.
  setState(new_state, attributes) {
    const old_state = this.get('state');
    if (old_state === 'Error') {
      console.log('Ignored setState to ' + new_state + ' because current state is Error');
      return;
    }
    if (new_state === 'Error') this._reportError(old_state, attributes || {});
    this.set(_.extend({}, attributes, { state: new_state }));
    console.log('[ProxyDialogApp] ' + old_state + ' => ' + new_state);
    const entry = this.stateEntries[new_state];
    if (!entry) throw new Error('No callback for state: ' + new_state);
    entry();
  },

  // Enters Error with a text; an empty text is no text.
  error(message) {
    this.setState('Error', { errorText: message || null });
  },

  // Enters Error for a message from outside the trusted domain. The English text goes into
  // the error report and the information box; the dialog shows its German one instead.
  refuseOrigin(origin) {
    this.setState('Error', { errorText: 'Received message from invalid origin: ' + origin, untrustedOrigin: origin });
  },

  // Takes the host's request and runs it; the promise settles once, on Done or on Error.
  // In Error, which is final, it settles at once with the error that ended the dialog, so
  // that a request after the time limit is answered instead of waiting forever.
  sendRequest(data) {
    if (!data || !data.xml) {
      this.error('sendRequest ohne');
      return undefined;
    }
    if (this.get('state') === 'Error') return Promise.reject(this.errorCode());
    return new Promise((resolve, reject) => {
      this.set(data);
      this.once('stateDoneReached', resolve);
      this.once('stateErrorReached', reject);
      if (this.get('state') === 'WaitXML') this.setState('TestSelvanoProxy');
    });
  },

  // The code the host application receives for the current error.
  errorCode() {
    return errorCodeOf(this.attributes);
  },

  // The text for support: the information box's, which a host also receives with an error.
  diagnosis() {
    const code = this.get('state') === 'Error' ? this.errorCode() : null;
    return diagnosisLines(this.attributes, code, new Date()).join('\n');
  },

  // ---------------------------------------------------------------------------------------
  // State entry operations

  // Waits for the request, or goes on at once when it came while the proxies were tested.
  state_WaitXML() {
    if (this.get('xml')) this.setState('ConfirmCard');
  },

  // Asks the service for its version, under a timer of its own beside the request's limit.
  state_TestSelvanoProxy() {
    this.set({ active: true, progress: 10 });
    const timer = setTimeout(() => {
      console.log('Failed to query proxy version (timeoutInterval called)');
      this.error('timeoutInterval called');
    }, VERSION_CHECK_TIMEOUT_MS);
    $.ajax({ ...SERVICE_CALL, url: this.get('api_url') + '/version', timeout: VERSION_CHECK_TIMEOUT_MS })
      .done((info, textStatus, xhr) => {
        clearTimeout(timer);
        // Stored apart from the transition, so that a late answer still shows after Error.
        this.set({ server_info: info, service_facts: serviceFacts(xhr.getResponseHeader(DIAGNOSIS_HEADER)) });
        this.setState('TestHRSProxy');
      })
      .fail(() => {
        clearTimeout(timer);
        this.set({ versionCheckFailReason: true });
        this.error();
      });
  },

  // Sends the version query through the service to the HRSProxy.
  state_TestHRSProxy() {
    this.set({ active: true, progress: 20 });
    this._sendProxyRequest(APIVERSION_REQUEST)
      .then(() => this.setState('CheckHRSProxyVersion'), ignoreFailure);
  },

  // Reads the HRSProxy's version from its answer to the version query.
  state_CheckHRSProxyVersion() {
    this.set({ active: true, progress: 30 });
    const answer = (this.get('response') || {}).xml;
    let answerDocument;
    try {
      answerDocument = answer ? $.parseXML(answer) : null;
    } catch (parseError) {
      this.set({ terminalCheckFailReason: true });
      this.error('Konnte Antwort nicht verarbeiten: ' + parseError.message);
      return;
    }
    const version = answerDocument ? $(answerDocument).find('responsevalue').text() : '';
    if (version) this.setState('WaitXML', { hrsproxy_version: version, progress: 40 });
    else this.error('Versionsnummer fehlt');
  },

  // Waits for the user's go-ahead when the request needs a card; the view moves the focus
  // to the button, since the model keeps off the page.
  state_ConfirmCard() {
    if (!this.get('requiresCard')) {
      this.setState('SendRequest');
      return;
    }
    this.set({ active: false });
    this.once('clickedStart', () => this.setState('SendRequest'));
  },

  // Sends the host's request, unless its host is gone: the card operation would run for
  // an application that never receives its answer.
  state_SendRequest() {
    if (!this.callerPresent()) {
      this.setState('Error', { callerGone: true });
      return;
    }
    this.set({ active: true, progress: 50 });
    this._sendProxyRequest(this.get('xml')).then(() => this.setState('Done'), ignoreFailure);
  },

  // Settles the request with the service's reply.
  state_Done() {
    this.set({ active: false, progress: 100 });
    this.trigger('stateDoneReached', this.get('response'));
  },

  // Settles the request with the error code; the progress stays where the failure happened.
  state_Error() {
    this.set({ active: false, error_time: new Date() });
    this.trigger('stateErrorReached', this.errorCode());
  },

  // ---------------------------------------------------------------------------------------
  // Calls of the service

  // POSTs one request; fulfilled on status 200, rejected after entering Error for any other
  // status, and left pending after a failed call (which enters Error as well).
  _sendProxyRequest(xml) {
    return new Promise((resolve, reject) => {
      $.ajax({ ...SERVICE_CALL, url: this.get('api_url') + '/request', method: 'POST', data: { xml: $.trim(xml) } })
        .done((response) => {
          console.log('Response', response);
          this.set({ response });
          if (response && response.status === 200) {
            resolve(response);
            return;
          }
          const flag = 'status' + (response && response.status);
          this.setState('Error', { [flag]: true });
          reject(flag);
        })
        .fail((xhr, textStatus, thrown) => {
          console.error('Request to the service failed:', textStatus, thrown);
          this.error('HTTP-Fehler bei der Anfrage');
        });
    });
  },

  // ---------------------------------------------------------------------------------------
  // Error reports

  // One report per entry into Error; without a client (it failed to load) there is none.
  // The client prefixes the message with "Error: ". It goes out before Error is entered, so
  // a transition without a text is named by the code it is about to produce.
  _reportError(old_state, attributes) {
    if (!this.reporter) return;
    const message = attributes.errorText || errorCodeOf(_.extend({}, this.attributes, attributes));
    this.reporter.captureException(new Error(message), {
      extra: {
        old_state,
        requiresCard: this.get('requiresCard'),
        cardType: this.get('cardType'),
        api_url: this.get('api_url'),
      },
    });
  },
});

// The caller waits for success only: a failed request has already entered Error.
function ignoreFailure() {}

export default ProxyDialogApp;
