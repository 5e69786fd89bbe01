// ProxyDialogView: draws the dialog from the model's attributes and passes on the user's clicks.
import _ from 'underscore';
import Backbone from 'backbone';

import { LOST_CALLER_LINES } from '../page/lost_caller.js';
// Compiled when the script is built, since the page's policy forbids eval; it reads the
// attributes through a named variable instead of `with`, so attributes that a host left out
// cause no reference error.
import template from '../templates/proxy_dialog.html';

// ---------------------------------------------------------------------------------------
// Fixed values

const STATE_FLAGS = {
  Init: 'stateInit',
  WaitXML: 'stateWaitXML',
  ConfirmCard: 'stateConfirmCard',
  TestSelvanoProxy: 'stateTestSelvanoProxy',
  TestHRSProxy: 'stateTestHRSProxy',
  CheckHRSProxyVersion: 'stateTestHRSProxy',
  SendRequest: 'stateSendRequest',
  Done: 'stateDone',
  Error: 'stateError',
};

const FOCUSABLE_BUTTONS = ['info-btn', 'gkt-start'];

// How an absent card type reads in the dialog (the information box reads it so too).
const MISSING_VALUE = '-';

// What the live region says in Error: the texts themselves are read where the focus goes.
const ERROR_SUMMARY = 'Die Anfrage ist fehlgeschlagen.';

// The one piece of markup allowed in an error text: the browser check joins its lines so.
const LINE_BREAK = '<br>';

// The error text as markup: everything escaped, then the escaped line breaks restored.
function errorTextHtml(errorText) {
  return _.escape(errorText || '').split(_.escape(LINE_BREAK)).join(LINE_BREAK);
}

// ---------------------------------------------------------------------------------------
// The view

const ProxyDialogView = Backbone.View.extend({
  // Delegated on the dialog element, so the handlers survive every re-rendering.
  events: {
    'click .gkt-start': 'handleStart',
    'click .info-btn': 'handleInfo',
  },

  // Renders the whole dialog again on every change of the model. `status` is the page's
  // live region, which screen readers watch for the state's text.
  initialize(options) {
    this.status = options && options.status;
    this.listenTo(this.model, 'change', this.render);
  },

  // Replaces the element's content; in ConfirmCard the keyboard focus goes to the start
  // button, here rather than in the model, which never touches the page, and on entering
  // Error to the error's first text, so that it is read out at once. The bar's width is
  // set through its style object: the page's policy refuses style attributes in markup.
  render() {
    const focused = this.focusedButton();
    const state = this.model.get('state');
    const errorTextFocused = this.firstText()[0] === this.el.ownerDocument.activeElement;
    const enteredError = state === 'Error' && this.renderedState !== 'Error';
    this.renderedState = state;
    this.$el.html(template(this.renderData()));
    this.$('.progress-bar').css('width', this.model.get('progress') + '%');
    if (state === 'ConfirmCard') this.$('.gkt-start').trigger('focus');
    else if (enteredError || errorTextFocused) this.firstText().attr('tabindex', '-1').trigger('focus');
    else if (focused) this.$('.' + focused).trigger('focus');
    this.announce();
    return this;
  },

  // The body's first paragraph or heading: in Error, the text the focus goes to.
  firstText() {
    return this.$('.modal-body').children().first();
  },

  // The class of the dialog's button that has the keyboard focus, if any: drawing the
  // dialog anew replaces the button, and a keyboard user must not lose their place.
  focusedButton() {
    const active = this.el.ownerDocument.activeElement;
    if (!active || !this.el.contains(active)) return null;
    return _.find(FOCUSABLE_BUTTONS, (name) => active.classList.contains(name)) || null;
  },

  // Puts a short summary into the live region: the state's first paragraph, or in Error
  // that the request failed. A summary, since browse mode reads the region beside the
  // dialog's own texts. The region stays while the dialog is replaced, so screen readers
  // announce each new summary once, and nothing for a change of progress alone.
  announce() {
    if (!this.status) return;
    const text = this.model.get('state') === 'Error' ? ERROR_SUMMARY : this.$('.modal-body > p').first().text();
    if (this.status.textContent !== text) this.status.textContent = text;
  },

  // A copy of the attributes with the flags the template tests; the model stays untouched.
  renderData() {
    const data = _.clone(this.model.attributes);
    _.each(_.uniq(_.values(STATE_FLAGS)), (flag) => { data[flag] = false; });
    if (STATE_FLAGS[data.state]) data[STATE_FLAGS[data.state]] = true;
    if (data.response && data.response.status) data['status' + data.response.status] = true;
    data.errorTextHtml = errorTextHtml(data.errorText);
    data.cardTypeText = data.cardType || MISSING_VALUE;
    data.lostCallerLines = LOST_CALLER_LINES;
    return data;
  },

  // ---------------------------------------------------------------------------------------
  // Click handlers

  // The user confirms that the card lies on the terminal.
  handleStart() {
    this.model.trigger('clickedStart');
  },

  // Shows the diagnostic facts as a plain-text box; works in every state.
  handleInfo() {
    window.alert(this.model.diagnosis());
  },
});

export default ProxyDialogView;
