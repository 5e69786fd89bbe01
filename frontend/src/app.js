// Entry of the dialog's script: wires the model and the view together once the page is ready.
import $ from 'jquery';
import Backbone from 'backbone';

Backbone.$ = $;
